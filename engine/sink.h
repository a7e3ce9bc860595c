// SPDX-License-Identifier: BSD-2-Clause
// How the engine's forms hand their results to a CheckSink. Internal to the engine and its
// one-byte reference form.
#pragma once

#include "engine/engine.h"

namespace engine {

inline void handOutBytes(const CheckSink& sink, std::span<const std::uint8_t> bytes) {
    if (sink.repaired != nullptr && !bytes.empty()) sink.repaired(sink.context, bytes);
}

inline void handOutFault(const CheckSink& sink, FaultKind kind, std::uint8_t value, ByteClass byteClass,
                         std::int64_t position) {
    sink.fault(sink.context, Fault{kind, value, byteClass, position});
}

}  // namespace engine
