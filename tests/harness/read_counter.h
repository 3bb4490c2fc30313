// How many bytes this process reads: for tests and benchmarks that promise
// to read only a few parts of a big file.
#pragma once

#include <cstdint>
#include <functional>

namespace testkit {

// Bytes read through read() and friends while work runs, not counting the
// reads of the counter itself.
uint64_t BytesReadBy(const std::function<void()>& work);

} // namespace testkit
