/*
 * Provides `entry` by passing each call unchanged to the streaming inflater.
 */
#include "xlsx/inflate.h"

namespace xlsx::inflate {

tu::Result<Done> entry(std::string_view in, uint64_t size, const Sink& sink) {
    return inflateStream(in, size, sink);
}

}  // namespace xlsx::inflate
