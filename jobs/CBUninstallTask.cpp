/*
 * Hands the whole removal, and its result, to CZYRCbHelper::UninstallZyr.
 */
#include "CBUninstallTask.h"

#include "ZYRCbHelper.h"

int CBUninstallTask::ProcessJob() { return CZYRCbHelper::UninstallZyr(); }
