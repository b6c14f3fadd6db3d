/*
 * Copies the scheduler key's tree to a scratch key on construction and back on destruction.
 * existed_ and saved_ carry the outcome of the first copy to the destructor, which uses them to
 * choose between restoring the tree and deleting the key.
 */
#include "SavedSchedulerKey.h"

#include "config/ConfigConstants.h"

namespace ZyrBench {

SavedSchedulerKey::SavedSchedulerKey(const std::wstring& asidePath) : asidePath_(asidePath) {
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, asidePath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                  aside_.Put(), nullptr);
  Halden::UniqueRegKey scheduler;
  existed_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                           scheduler.Put()) == 0;
  saved_ = existed_ && aside_ && RegCopyTreeW(scheduler.Get(), nullptr, aside_.Get()) == 0;
}

SavedSchedulerKey::~SavedSchedulerKey() {
  // RegCopyTreeW merges into its target, so anything the run left would otherwise mix with the
  // restored tree.
  Clear();
  Halden::UniqueRegKey scheduler;
  if (saved_ && RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              scheduler.Put()) == 0) {
    RegCopyTreeW(aside_.Get(), nullptr, scheduler.Get());
  }
  scheduler.Reset();
  if (!existed_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, KEY_WOW64_64KEY, 0);
  // RegDeleteKeyExW refuses a key that has subkeys, so the copy goes first.
  if (aside_) RegDeleteTreeW(aside_.Get(), nullptr);
  aside_.Reset();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, asidePath_.c_str(), KEY_WOW64_64KEY, 0);
}

void SavedSchedulerKey::Clear() {
  Halden::UniqueRegKey scheduler;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                    scheduler.Put()) == 0) {
    // With a null subkey the contents go and the key itself stays.
    RegDeleteTreeW(scheduler.Get(), nullptr);
  }
}

}  // namespace ZyrBench
