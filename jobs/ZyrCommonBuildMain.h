#pragma once
// The run of ZyrCommonBuild: the single-instance guard, the job of the command
// line, one ProcessJob. Always 0: job results reach only the log.

int ZyrCommonBuildMain(const wchar_t* commandLine);
