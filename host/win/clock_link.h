// The panel's only way to the clock: it hands each instant to
// tamrel-clock.exe, the elevated helper (clock_helper/), and waits for the
// answer. Nothing here holds or enables a right.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "host/clock_protocol.h"
#include "host/win/pair_hold.h"
#include "host/win/win_handles.h"

namespace tamrel::win_host {

// Where the panel looks for the helper: beside its own executable. Empty
// if that cannot be read.
std::wstring ClockHelperBesideThisProgram();

// The panel's end of a new channel named `name` (ClockPipeName): message
// mode, overlapped, one instance, the first of its name, no remote client,
// and open to this user (and to elevated administrators) alone. nullptr
// when it cannot be made, as when the name is taken.
OwnedHandle CreateClockPipe(const std::wstring& name);

// Whether the client connected to `pipe` is the process `peer`.
bool PeerIs(HANDLE pipe, HANDLE peer);

class ClockHelperLink {
 public:
  // `hold`, when given, is held from the moment the date's request goes
  // (after any prompt, which a way out still ends at once), and released
  // when the helper stalls past the answer's bound; its owner releases it
  // when the pair is over. It must outlive the link.
  explicit ClockHelperLink(std::wstring helperPath = ClockHelperBesideThisProgram(),
                           PairHold* hold = nullptr);
  ClockHelperLink(const ClockHelperLink&) = delete;
  ClockHelperLink& operator=(const ClockHelperLink&) = delete;

  // True when the helper has set the clock to `instant`. The first call
  // starts the helper through the elevation prompt; the window is served
  // while the prompt is up and while the helper is at work. What becomes of
  // the helper after each request is the shared rule's (AfterAnswer,
  // AfterNoAnswer) for one that cannot be replaced, since a new one would
  // need a new prompt: past the answer's bound it is waited for as long as
  // it lives and its late answer taken. From the first failure on (the
  // prompt declined, the helper missing or gone, a peer that is not the
  // helper, no right, an answer that means nothing) false at once for the
  // rest of the run, with no prompt again.
  bool SetInstant(ClockRequestKind kind, const ClockInstant& instant);

 private:
  enum class State { NotStarted, Serving, Unavailable };
  bool Start();
  struct Reply {
    bool answered = false;                // a record came back
    std::optional<ClockRefusal> outcome;  // what it means, if anything
  };
  Reply Exchange(const ClockRequest& request);

  bool AwaitAnswer(HANDLE event);

  std::wstring helperPath_;
  PairHold* hold_ = nullptr;
  State state_ = State::NotStarted;
  OwnedHandle pipe_;
  OwnedHandle helper_;
};

}  // namespace tamrel::win_host
