#pragma once
// The receiver of the Halden library's own diagnostics (see Halden::CLogger).

namespace Halden {

class ILoggingHandler {
 public:
  // Message types of Handle.
  enum : int { kVerbose = 0, kInformation = 1, kError = 2 };

  virtual ~ILoggingHandler() = default;
  virtual void Handle(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
                      const wchar_t* text) = 0;
};

}  // namespace Halden
