#include "sync/Thread.h"

#include <objbase.h>
#include <process.h>

#include <atomic>
#include <exception>

#include "log/Log.h"

namespace {

// What the thread function receives: the reference that keeps the object
// alive while its thread runs, and the name for the log lines.
struct ThreadStart {
  std::shared_ptr<CThread> self;
  std::wstring name;
};

std::atomic<long> g_runningThreads{0};

// Counts one running thread for its scope.
class RunningThreadMark {
 public:
  RunningThreadMark() = default;
  RunningThreadMark(const RunningThreadMark&) = delete;
  RunningThreadMark& operator=(const RunningThreadMark&) = delete;
  ~RunningThreadMark() { --g_runningThreads; }
};

}  // namespace

CThread::CThread(bool useCom) : useCom_(useCom) {}

CThread::~CThread() { Cleanup(); }

DWORD CThread::Start(const std::wstring& name) {
  std::shared_ptr<CThread> self = weak_from_this().lock();
  if (!self) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Thread object is not owned by a shared pointer:%s", name.c_str());
    return ERROR_INVALID_STATE;
  }

  CCriticalSectionGrabber grab(&lock_);
  if (thread_) {
    // A thread is started at most once at a time. One that has ended still
    // has its handle here after Stop; it is cleaned up and started anew.
    if (WaitForSingleObject(thread_.Get(), 0) == WAIT_TIMEOUT) return 0;
    thread_.Reset();
    threadId_ = 0;
  }

  name_ = name;
  auto* start = new ThreadStart{std::move(self), name};
  unsigned threadId = 0;
  // Counted before the thread exists, so that it cannot end uncounted.
  ++g_runningThreads;
  uintptr_t handle = _beginthreadex(nullptr, 0, &CThread::ThreadFunction, start, 0, &threadId);
  if (handle == 0) {
    DWORD error = GetLastError();
    --g_runningThreads;
    delete start;
    return error != 0 ? error : ERROR_INTERNAL_ERROR;
  }
  thread_.Reset(reinterpret_cast<HANDLE>(handle));
  threadId_ = threadId;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Thread Triggered:%s", name.c_str());
  return 0;
}

std::wstring CThread::GetName() const {
  CCriticalSectionGrabber grab(&lock_);
  return name_;
}

void CThread::Stop() {
  std::wstring name;
  try {
    name = GetName();
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"CThread::Stop Triggered by parent Object:%s", name.c_str());
    TriggerThreadProcExit();
    for (int attempt = 0; attempt < kStopWaitCount; ++attempt) {
      ZYR_LOGF1(LOG_LEVEL_NORMAL, L"CThread::Stop::RetryCheck: Is thread stopped %s ", name.c_str());
      const EndWait wait = waitForThread(kStopWaitMs);
      if (wait == EndWait::kTimedOut) continue;
      if (wait == EndWait::kEnded) {
        ZYR_LOGF1(LOG_LEVEL_NORMAL, L"CThread::Stop::RetryCheck: Thread stopped :%s", name.c_str());
      }
      return;
    }
  } catch (...) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"CThread::Stop::Thread stopped with Exception:%s", name.c_str());
  }
}

bool CThread::WaitForEnd(DWORD ms) const {
  const EndWait wait = waitForThread(ms);
  return wait == EndWait::kNoThread || wait == EndWait::kEnded;
}

CThread::EndWait CThread::waitForThread(DWORD ms) const {
  // The wait is made on a handle of its own, outside the lock: the body
  // takes the lock to read its name, and a waiter that held it would hold
  // back a thread that has only just started until its wait had timed out.
  // A Cleanup meanwhile cannot close the handle under the wait.
  Halden::UniqueHandle thread;
  std::wstring name;
  {
    CCriticalSectionGrabber grab(&lock_);
    if (!thread_) return EndWait::kNoThread;
    // Called by the thread itself (its body, or the destructor when the
    // thread released the last reference).
    if (threadId_ == GetCurrentThreadId()) return EndWait::kOwnThread;
    name = name_;
    if (!DuplicateHandle(GetCurrentProcess(), thread_.Get(), GetCurrentProcess(), thread.Put(), SYNCHRONIZE, FALSE,
                         0)) {
      const int error = static_cast<int>(GetLastError());
      ZYR_LOGF2(LOG_LEVEL_ERROR, L"CThread: no handle to wait on:%s %d", name.c_str(), error);
      return EndWait::kFailed;
    }
  }
  const DWORD wait = WaitForSingleObjectEx(thread.Get(), ms, FALSE);
  if (wait == WAIT_OBJECT_0) return EndWait::kEnded;
  if (wait == WAIT_TIMEOUT) return EndWait::kTimedOut;
  const int error = static_cast<int>(GetLastError());
  ZYR_LOGF2(LOG_LEVEL_ERROR, L"CThread: wait for the thread failed:%s %d", name.c_str(), error);
  return EndWait::kFailed;
}

void CThread::Cleanup() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Entering Cleanup");
  CCriticalSectionGrabber grab(&lock_);
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Inside Cleanup");
  thread_.Reset();
  threadId_ = 0;
}

HRESULT CThread::EnterComApartment() { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

long CThread::RunningThreadCount() { return g_runningThreads.load(); }

unsigned __stdcall CThread::ThreadFunction(void* argument) {
  if (argument == nullptr) return 0;
  // Declared before the start record, so the count drops only after the
  // object may have been destroyed below.
  RunningThreadMark mark;
  // Dropped when this function returns: the object may be destroyed here,
  // after its body has ended.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  CThread* self = start->self.get();
  const std::wstring& name = start->name;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"ThreadProc Start:%s", name.c_str());

  if (self->useCom_) {
    HRESULT hr = self->EnterComApartment();
    if (FAILED(hr)) {
      ZYR_LOGF2(LOG_LEVEL_ERROR, L"CoInitializeEx failed:%s 0x%08X", name.c_str(), static_cast<unsigned>(hr));
      return static_cast<unsigned>(hr);
    }
  }
  try {
    self->ThreadProc();
  } catch (const std::exception& e) {
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"ThreadProc ended with exception:%s %hs", name.c_str(), e.what());
  } catch (...) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"ThreadProc ended with exception:%s", name.c_str());
  }
  if (self->useCom_) CoUninitialize();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"ThreadProc End:%s", name.c_str());
  return 0;
}
