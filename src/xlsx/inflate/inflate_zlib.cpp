// The inflater where no faster one is packaged (Windows): zlib's streaming one
// (inflate.cpp), which every build also keeps as the reference.
#include "xlsx/inflate/inflate.h"

namespace xlsx::inflate {

tu::Result<Done> entry(std::string_view in, uint64_t size, const Sink& sink) {
    return inflateStream(in, size, sink);
}

}  // namespace xlsx::inflate
