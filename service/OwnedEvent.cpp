/*
 * Creates the event and operates it; without a handle, Set and Reset return false and the
 * destructor skips its reset.
 */
#include "OwnedEvent.h"

COwnedEvent::COwnedEvent(bool initiallySignalled)
    : event_(CreateEventW(nullptr, TRUE, initiallySignalled ? TRUE : FALSE, nullptr)) {
  if (!event_) creationError_ = GetLastError();
}

COwnedEvent::~COwnedEvent() {
  if (event_) ResetEvent(event_.Get());
}

bool COwnedEvent::Set() const { return event_ && SetEvent(event_.Get()) != FALSE; }

bool COwnedEvent::Reset() const { return event_ && ResetEvent(event_.Get()) != FALSE; }
