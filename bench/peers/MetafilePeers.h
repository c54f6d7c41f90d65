// bench/peers: peers that need more than a call, kept apart from the benchmarks.
//
// Real metafile renderers of Debian for the metafile benchmark: each draws the file into a
// new picture of width x height and answers whether it could.
#pragma once

#include <cstddef>

namespace metafile_peers {
// libwmf, through its GD device.
bool RenderLibwmf(const char* data, size_t size, int width, int height);
// libemf2svg to SVG, then librsvg drawing that SVG with cairo.
bool RenderEmf2SvgRsvg(const char* data, size_t size, int width, int height);
}  // namespace metafile_peers
