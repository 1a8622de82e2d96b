#pragma once
// The name resolver behind the "Connect To" window: a host name becomes a dotted IPv4
// address for display. The look-up runs on a worker thread while the caller's window keeps
// working (window messages are processed until it completes). GUI thread only; one
// look-up at a time.

#include <string>

namespace kmq {

// Every character is a digit or "."; an empty text counts as true.
bool IsDottedNumber(const std::string& text);

// A dotted text is returned unchanged, without a look-up. Otherwise: "No Name to Resolve!"
// for an empty name, "Call in Progress" while another look-up runs, "Abort!" when
// AbortResolve ended the wait, "Unknown!" when the name has no IPv4 address, else the first
// address in dotted form. Without a Qt application object the look-up simply blocks.
std::string ResolveAddress(const std::string& host);

// Ends a running look-up's wait at once; it answers "Abort!". The worker finishes on its
// own and its answer is dropped.
void AbortResolve();
bool ResolveInProgress();

}  // namespace kmq
