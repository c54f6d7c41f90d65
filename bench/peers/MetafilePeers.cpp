// The metafile benchmark's peers, apart from Qt: libwmf's headers define names that clash with
// Qt's.
#include "MetafilePeers.h"

#include <cairo.h>
#include <emf2svg.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <cstdlib>
#include <vector>

// libemf2svg ends a conversion that looked a font up with FcFini, which tears fontconfig down for
// the whole process; when librsvg has drawn text before, pango holds fontconfig's caches and
// fontconfig aborts on an assertion. The two cannot share a process as they are, so this
// definition takes the place of fontconfig's for the whole program (the executable's symbols come
// first) and fontconfig stays loaded, as pango expects. Without it, the peer would also load
// fontconfig's configuration again after each such file: this errs in the peer's favour.
extern "C" void FcFini(void) {}

namespace metafile_peers {

// libwmf through its GD device.
bool RenderLibwmf(const char* data, size_t size, int width, int height) {
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    if (wmf_api_create(
            &api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG,
            &options) != wmf_E_None)
        return false;
    std::vector<unsigned char> copy(data, data + size);
    bool drawn = false;
    wmfD_Rect box{};
    if (wmf_mem_open(api, copy.data(), long(copy.size())) == wmf_E_None &&
        wmf_scan(api, 0, &box) == wmf_E_None) {
        wmf_gd_t* device = WMF_GD_GetData(api);
        device->type = wmf_gd_image;
        device->width = width;
        device->height = height;
        device->bbox = box;
        drawn = wmf_play(api, 0, &box) == wmf_E_None && device->gd_image;
    }
    wmf_api_destroy(api);
    return drawn;
}

// libemf2svg to SVG, then librsvg drawing it with cairo.
bool RenderEmf2SvgRsvg(const char* data, size_t size, int width, int height) {
    std::vector<char> copy(data, data + size);
    char* svg = nullptr;
    size_t svgLength = 0;
    generatorOptions options{};
    options.svgDelimiter = true;
    options.emfplus = true;
    options.imgWidth = width;
    options.imgHeight = height;
    if (!emf2svg(copy.data(), copy.size(), &svg, &svgLength, &options) || !svg) {
        std::free(svg);
        return false;
    }
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), svgLength, &error);
    std::free(svg);
    if (!handle) {
        if (error) g_error_free(error);
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return drawn;
}

}  // namespace metafile_peers
