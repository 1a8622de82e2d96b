#pragma once
// Loopback ports for tests that need nobody listening.

namespace kmqtest {

// A loopback port nobody listens on (bound and released just now).
int UnusedPort();

}  // namespace kmqtest
