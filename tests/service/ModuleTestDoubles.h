#pragma once
// Test doubles of the service module: apps and a factory that write what
// they are asked into one journal, a module that also journals each
// reaction's result, and a scratch configuration (DBPath, DataStore).

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IZYRServiceAppFactory.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "ZYRServiceModule.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"

namespace ZyrTest {

// Entries may arrive from the module's thread while the test reads, so each access to the list
// takes the lock.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(entry);
  }
  // Returns a copy, so the caller can walk through it without holding the lock and without seeing
  // later additions.
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
  }
  // The entries that begin with prefix, in order.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> found;
    // Entries() has released the lock again before the loop starts. Taking the lock here as well
    // would deadlock, since std::mutex cannot be locked twice by one thread.
    for (const std::string& entry : Entries()) {
      // An entry shorter than the prefix compares unequal, so "eula." finds "eula.Start" but not
      // "eula".
      if (entry.compare(0, prefix.size(), prefix) == 0) found.push_back(entry);
    }
    return found;
  }
  // Counts whole entries only; use With for a common beginning.
  size_t Count(const std::string& entry) const {
    std::vector<std::string> all = Entries();
    return static_cast<size_t>(std::count(all.begin(), all.end(), entry));
  }
  bool Has(const std::string& entry) const { return Count(entry) > 0; }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};

// An app operation can be made to block until Unblock (or 30 s).
class Blocker {
 public:
  // armed_ is a plain bool without a lock, so arm the blocker before another thread can reach
  // Wait. After Unblock it stays armed, but the event stays signalled too, so later waits pass at
  // once.
  void Arm() { ResetEvent(event_.Get()); armed_ = true; }
  void Unblock() { SetEvent(event_.Get()); }
  void Wait() const {
    if (armed_) WaitForSingleObject(event_.Get(), 30000);
  }

 private:
  // Manual reset, so one Unblock frees every waiting thread and keeps the way open until the next
  // Arm.
  Halden::UniqueHandle event_{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  bool armed_ = false;
};

class FakeApp : public IZYRServiceApp {
 public:
  FakeApp(std::string name, std::shared_ptr<Journal> journal) : name_(std::move(name)), journal_(std::move(journal)) {}
  Blocker preStartBlock;
  Blocker stopBlock;

  DWORD PreStart() override {
    // The entry is written before the block, so a test can wait for it and know that the app is
    // now held inside the operation. Stop works the same way.
    journal_->Add(name_ + ".PreStart");
    preStartBlock.Wait();
    return 0;
  }
  DWORD Start() override { return Add("Start"); }
  DWORD InStandby() override { return Add("InStandby"); }
  DWORD OutofStandby() override { return Add("OutofStandby"); }
  DWORD Stop() override {
    journal_->Add(name_ + ".Stop");
    stopBlock.Wait();
    return 0;
  }

 private:
  DWORD Add(const std::string& operation) {
    journal_->Add(name_ + "." + operation);
    return 0;
  }
  std::string name_;
  std::shared_ptr<Journal> journal_;
};

class FakeAuditApp : public IZYRServiceAuditApp {
 public:
  FakeAuditApp(DWORD state, std::shared_ptr<Journal> journal) : state_(state), journal_(std::move(journal)) {}
  ~FakeAuditApp() = default;

  DWORD Start() override { return Add("audit.Start"); }
  DWORD Stop() override { return Add("audit.Stop"); }
  DWORD GetState(DWORD* state) override {
    *state = state_;
    return Add("audit.GetState");
  }
  DWORD RegisterNotifier(HANDLE* notifier) override {
    // Keeps the handle value that the caller passes in, without duplicating or closing it.
    // NotifyParent signals this event, so it is useful only after the registration and while the
    // caller keeps the event open.
    notifier_ = *notifier;
    return Add("audit.RegisterNotifier");
  }
  DWORD UserSessionChange() override { return Add("audit.UserSessionChange"); }

  // What the OOBE app does when the OOBE phase is over.
  void NotifyParent() { SetEvent(notifier_); }
  HANDLE Notifier() const { return notifier_; }

 private:
  DWORD Add(const std::string& entry) {
    journal_->Add(entry);
    return 0;
  }
  DWORD state_;
  HANDLE notifier_ = nullptr;
  std::shared_ptr<Journal> journal_;
};

class FakeFactory : public IZYRServiceAppFactory {
 public:
  // kFails returns an error code. kEmpty returns success but leaves the caller's pointer as it
  // was, so the module has to cope with a null app in spite of a zero result.
  enum class Audit { kMade, kFails, kEmpty };

  FakeFactory(DWORD auditState, std::shared_ptr<Journal> journal)
      : journal(journal),
        audit(std::make_shared<FakeAuditApp>(auditState, journal)),
        eula(std::make_shared<FakeApp>("eula", journal)),
        scheduler(std::make_shared<FakeApp>("scheduler", journal)) {}

  DWORD Create(std::vector<std::shared_ptr<IZYRServiceApp>>& apps) override {
    journal->Add("factory.Create");
    // The first app is added before the failure is decided, so a failing Create leaves a list with
    // one app in it and not an empty one.
    apps.push_back(eula);
    if (schedulerFails) return ERROR_INTERNAL_ERROR;
    apps.push_back(scheduler);
    return 0;
  }
  DWORD CreateAuditApp(std::shared_ptr<IZYRServiceAuditApp>& app) override {
    journal->Add("factory.CreateAuditApp");
    if (auditResult == Audit::kFails) return ERROR_INTERNAL_ERROR;
    if (auditResult == Audit::kMade) app = audit;
    return 0;
  }

  // These are shared pointers, so a test can still look at an app after the module has dropped its
  // own reference.
  std::shared_ptr<Journal> journal;
  std::shared_ptr<FakeAuditApp> audit;
  std::shared_ptr<FakeApp> eula;
  std::shared_ptr<FakeApp> scheduler;
  // This and schedulerFails are read at the moment the factory is called, so set them before the
  // module gets that far.
  Audit auditResult = Audit::kMade;
  bool schedulerFails = false;
};

// Journals "reaction:<name>=<result>" after each reaction of the module
// thread, and "module destroyed".
class ObservedModule : public CZYRServiceModule {
 public:
  ObservedModule(Options options, std::shared_ptr<Journal> journal)
      : CZYRServiceModule(std::move(options)), journal_(std::move(journal)) {}
  // A derived destructor body runs before the base destructor, so this entry marks the beginning
  // of the destruction. What the base class does while it ends is journaled after it.
  ~ObservedModule() override { journal_->Add("module destroyed"); }

  using CZYRServiceModule::outOfStandby;

 protected:
  DWORD startAuditApp() override { return Journaled("startAuditApp", CZYRServiceModule::startAuditApp()); }
  DWORD startNormalApps() override { return Journaled("startNormalApps", CZYRServiceModule::startNormalApps()); }
  DWORD inStandby() override { return Journaled("inStandby", CZYRServiceModule::inStandby()); }
  DWORD outOfStandby() override { return Journaled("outOfStandby", CZYRServiceModule::outOfStandby()); }
  DWORD stopApps() override { return Journaled("stopApps", CZYRServiceModule::stopApps()); }

 private:
  // The base reaction is evaluated as the argument, so it has finished when this runs. Whatever
  // its apps journaled stands before the reaction's own entry, for example "reaction:stopApps=0".
  DWORD Journaled(const std::string& name, DWORD result) {
    journal_->Add("reaction:" + name + "=" + std::to_string(result));
    return result;
  }
  std::shared_ptr<Journal> journal_;
};

// A scratch SOFTWARE\Ombrix Security\ZYR\CORE with DBPath (a temporary
// folder) and, unless asked otherwise, a DataStore value.
class ScratchConfig {
 public:
  // Without the key only DBPath is written, which gives a test the state in which DataStore does
  // not exist yet.
  explicit ScratchConfig(bool withKey = true) {
    SetCoreText(Zyr::kValueDBPath, folder_.Path());
    if (withKey) {
      std::vector<BYTE> blob(Zyr::kStoreKeyBlobBytes, 0x5A);
      SetCoreValue(Zyr::kValueDataStore, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    }
  }
  HKEY Root() const { return root_.Get(); }
  const TempFolder& Folder() const { return folder_; }
  std::wstring StorePath() const { return folder_.File(Zyr::kStoreFileName); }

  LONG SetCoreText(const std::wstring& name, const std::wstring& text) const {
    // A REG_SZ is stored with its terminator and measured in bytes: two characters take (2 + 1) *
    // 2 = 6 bytes.
    return SetCoreValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  LONG SetCoreValue(const std::wstring& name, DWORD type, const void* data, DWORD bytes) const {
    Halden::UniqueRegKey key;
    // Opens the key when it exists and creates it with its parents otherwise, so the first value
    // and later ones take the same path.
    LONG result = RegCreateKeyExW(root_.Get(), Zyr::kCoreKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, key.Put(), nullptr);
    if (result != ERROR_SUCCESS) return result;
    return RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
  }
  LONG DeleteCoreValue(const std::wstring& name) const {
    Halden::UniqueRegKey key;
    // Only opens the key, so deleting never creates it. A missing key or value comes back as an
    // error code.
    LONG result = RegOpenKeyExW(root_.Get(), Zyr::kCoreKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.Put());
    if (result != ERROR_SUCCESS) return result;
    return RegDeleteValueW(key.Get(), name.c_str());
  }
  // The bytes of DataStore; empty when it is missing.
  std::vector<BYTE> KeyBlob() const {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(root_.Get(), Zyr::kCoreKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS) {
      return {};
    }
    // The query gets the buffer size in bytes and returns the stored length there, to which the
    // vector is then cut. Data above 4096 bytes would fail the query and so look like a missing
    // value.
    std::vector<BYTE> data(4096);
    DWORD bytes = static_cast<DWORD>(data.size());
    if (RegQueryValueExW(key.Get(), Zyr::kValueDataStore, nullptr, nullptr, data.data(), &bytes) != ERROR_SUCCESS) {
      return {};
    }
    data.resize(bytes);
    return data;
  }

 private:
  ScratchRegKey root_;
  TempFolder folder_;
};

}  // namespace ZyrTest
