// Overlay regions: their pictures, attachments and canvases, and their composition onto an
// output device's picture (ss_mpi_rgn.h).
#include "sim_core.h"
#include "ss_mpi_rgn.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Keeps a fixed table of overlay regions, indexed by handle, and blends the visible ones into an
// RGB picture for an output device. The API calls check their arguments, then change a region
// through with_region or with_attached, which hold the single state lock while the change runs.
// Each region has two pixel buffers: applications draw into the canvas, and rgn_compose reads the
// picture. A region goes through create, attach and display, and a bitmap or a canvas update may
// replace its picture at any point after creation.
struct Region {
    bool created = false;
    ss_rgn_attr attr{};
    std::vector<uint16_t> picture;  // shown: size.width x size.height ARGB1555
    std::vector<uint16_t> canvas;   // drawn into, shown by update_canvas
    bool attached = false;
    ss_mpp_chn chn{};
    ss_rgn_chn_attr display{};
};

// The one lock covers the whole table. rgn_compose holds it while shows_on asks for bindings,
// which takes the media system's lock, so the order is this lock first and that one second.
struct RgnState {
    std::mutex lock;
    Region region[SS_RGN_MAX_HANDLE];
};

RgnState& rgn()
{
    static RgnState state;
    return state;
}

const int32_t kErrHandle = SS_ERR(SS_ID_RGN, SS_ERR_ILLEGAL_PARAM);
const int32_t kErrNull = SS_ERR(SS_ID_RGN, SS_ERR_NULL_PTR);
const int32_t kErrUnexist = SS_ERR(SS_ID_RGN, SS_ERR_UNEXIST);

bool same_chn(const ss_mpp_chn& a, const ss_mpp_chn& b)
{
    return a.mod_id == b.mod_id && a.dev_id == b.dev_id && a.chn_id == b.chn_id;
}

// Checks what create and set_attr share, before any state is touched. Sizes run from 1 to 8192
// each way, so one buffer holds at most 8192 x 8192 pixels of 2 bytes, or 128 MiB.
int32_t check_attr(const ss_rgn_attr& attr)
{
    if (attr.type != SS_RGN_OVERLAY && attr.type != SS_RGN_OVERLAYEX)
        return SS_ERR(SS_ID_RGN, SS_ERR_ILLEGAL_PARAM);
    if (attr.overlay.pixel_format != SS_RGN_PIXEL_FORMAT_ARGB1555)
        return SS_ERR(SS_ID_RGN, SS_ERR_NOT_SUPPORT);
    const ss_size& size = attr.overlay.size;
    if (size.width == 0 || size.height == 0 || size.width > 8192 || size.height > 8192)
        return SS_ERR(SS_ID_RGN, SS_ERR_ILLEGAL_PARAM);
    return 0;
}

// Resizes and clears both buffers, so earlier drawing is lost and a canvas address handed out
// before must be fetched again. The caller holds the state lock and has passed attr through
// check_attr.
void set_attr_locked(Region& region, const ss_rgn_attr& attr)
{
    region.attr = attr;
    size_t pixels = size_t(attr.overlay.size.width) * attr.overlay.size.height;
    // Clearing bit 15 makes the fill count as background, so it blends with bg_alpha: a bg_color
    // of 0xFFFF is stored as 0x7FFF, which is white with the alpha bit off.
    region.picture.assign(pixels, uint16_t(attr.overlay.bg_color & 0x7FFFu));
    region.canvas = region.picture;
}

// Runs body(region) on a created region under the state lock.
template <typename Body>
int32_t with_region(uint32_t handle, Body&& body)
{
    // The handle is unsigned, so this one comparison keeps the table index in range.
    if (handle >= SS_RGN_MAX_HANDLE)
        return kErrHandle;
    RgnState& state = rgn();
    std::lock_guard<std::mutex> guard(state.lock);
    Region& region = state.region[handle];
    if (!region.created)
        return kErrUnexist;
    // The body runs with the lock held and the mutex is not recursive, so it must not call
    // with_region or another function that takes this lock.
    return body(region);
}

// Runs body(region) on a region attached to chn under the state lock.
template <typename Body>
int32_t with_attached(uint32_t handle, const ss_mpp_chn& chn, Body&& body)
{
    return with_region(handle, [&chn, &body](Region& region) {
        // The caller must name the very channel the region is attached to. A detached region and a
        // wrong channel give the same error.
        if (!region.attached || !same_chn(region.chn, chn))
            return kErrUnexist;
        return body(region);
    });
}

// Whether a region attached to chn shows on output device dev.
bool shows_on(const ss_mpp_chn& chn, int32_t dev)
{
    // A region attached straight to an output channel is matched by device alone. For another unit
    // the bindings are read at each composition, so a new bind or unbind takes effect without
    // attaching again.
    if (chn.mod_id == SS_ID_VO)
        return chn.dev_id == dev;
    for (const ss_mpp_chn& dst : sssim::bound_destinations(chn))
        if (dst.mod_id == SS_ID_VO && dst.dev_id == dev)
            return true;
    return false;
}

// Expands 5 bits to 8 by repeating the top bits in the low ones, so that the full range is
// reached: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132 and 0 stays 0.
uint8_t widen(uint32_t five)
{
    return uint8_t((five << 3) | (five >> 2));
}

}  // namespace

namespace sssim {

// Draws over rgb in place. Its rows are packed at width x 3 bytes with no padding, and the lock is
// held until the last pixel because the list points into the region table.
void rgn_compose(int32_t dev, uint8_t* rgb, uint32_t width, uint32_t height)
{
    RgnState& state = rgn();
    std::vector<const Region*> shown;
    std::lock_guard<std::mutex> guard(state.lock);
    for (const Region& region : state.region)
        if (region.created && region.attached && region.display.is_show &&
            shows_on(region.chn, dev))
            shown.push_back(&region);
    // Lower layers are drawn first, so higher ones end on top. The stable sort leaves regions of
    // equal layer in handle order, with the higher handle on top.
    std::stable_sort(shown.begin(), shown.end(), [](const Region* a, const Region* b) {
        return a->display.overlay_chn.layer < b->display.overlay_chn.layer;
    });
    for (const Region* region : shown) {
        const ss_rgn_overlay_chn_attr& at = region->display.overlay_chn;
        const ss_size& size = region->attr.overlay.size;
        for (uint32_t row = 0; row < size.height; row++) {
            // The position may be negative or reach past the picture. Adding in 64 bits avoids
            // wrap-around, and rows and columns outside are skipped, so a region at x = -10 shows
            // from its column 10 on.
            int64_t y = int64_t(at.point.y) + row;
            if (y < 0 || y >= int64_t(height))
                continue;
            for (uint32_t column = 0; column < size.width; column++) {
                int64_t x = int64_t(at.point.x) + column;
                if (x < 0 || x >= int64_t(width))
                    continue;
                uint16_t pixel = region->picture[size_t(row) * size.width + column];
                // Bit 15 does not hide a pixel; it only chooses which of the two alphas applies.
                // Values above 255 are clamped, since 255 - alpha below would otherwise wrap.
                uint32_t alpha =
                    std::min<uint32_t>((pixel & 0x8000u) ? at.fg_alpha : at.bg_alpha, 255);
                uint8_t* out = rgb + (size_t(y) * width + size_t(x)) * 3;
                const uint8_t colour[3] = {widen((pixel >> 10) & 31), widen((pixel >> 5) & 31),
                                           widen(pixel & 31)};
                // Adding 127 rounds the division to the nearest value. Colour 255 at alpha 128
                // over 0 gives (32640 + 127) / 255 = 128; alpha 0 leaves the output as it was and
                // alpha 255 replaces it.
                for (int c = 0; c < 3; c++)
                    out[c] = uint8_t((colour[c] * alpha + out[c] * (255 - alpha) + 127) / 255);
            }
        }
    }
}

// Reports the picture that composition uses, so canvas drawing not yet passed to update_canvas is
// missing from it. False for a handle out of range or not created, and then picture is not
// written.
bool rgn_picture(uint32_t handle, RgnPicture* picture)
{
    return with_region(handle, [picture](Region& region) {
               picture->width = region.attr.overlay.size.width;
               picture->height = region.attr.overlay.size.height;
               picture->shown = region.attached && region.display.is_show;
               picture->pixels = region.picture;
               return 0;
           }) == 0;
}

// Returns all regions to their initial state, attached or not, which also frees their buffers.
void rgn_shutdown()
{
    RgnState& state = rgn();
    std::lock_guard<std::mutex> guard(state.lock);
    for (Region& region : state.region)
        region = Region{};
}

}  // namespace sssim

using sssim::enter;

int32_t ss_mpi_rgn_create(uint32_t handle, const ss_rgn_attr* attr)
{
    // The log line reads fields of attr, so null has to be handled first. The result of enter is
    // dropped here because the call fails either way.
    if (attr == nullptr) {
        enter(__func__, "%u, null", handle);
        return kErrNull;
    }
    // A nonzero result is returned at once as the call's own failure, before the table is touched.
    // The other calls follow the same pattern.
    if (int32_t injected = enter(__func__, "%u, type %d, %ux%u", handle, attr->type,
                                 attr->overlay.size.width, attr->overlay.size.height))
        return injected;
    if (handle >= SS_RGN_MAX_HANDLE)
        return kErrHandle;
    if (int32_t refused = check_attr(*attr))
        return refused;
    RgnState& state = rgn();
    std::lock_guard<std::mutex> guard(state.lock);
    Region& region = state.region[handle];
    if (region.created)
        return SS_ERR(SS_ID_RGN, SS_ERR_EXIST);
    region = Region{};
    region.created = true;
    set_attr_locked(region, *attr);
    return 0;
}

// An attached region may be destroyed directly; its attachment goes with it.
int32_t ss_mpi_rgn_destroy(uint32_t handle)
{
    if (int32_t injected = enter(__func__, "%u", handle))
        return injected;
    return with_region(handle, [](Region& region) {
        region = Region{};
        return 0;
    });
}

int32_t ss_mpi_rgn_get_attr(uint32_t handle, ss_rgn_attr* attr)
{
    if (int32_t injected = enter(__func__, "%u", handle))
        return injected;
    if (attr == nullptr)
        return kErrNull;
    return with_region(handle, [attr](Region& region) {
        *attr = region.attr;
        return 0;
    });
}

int32_t ss_mpi_rgn_set_attr(uint32_t handle, const ss_rgn_attr* attr)
{
    if (int32_t injected = enter(__func__, "%u", handle))
        return injected;
    if (attr == nullptr)
        return kErrNull;
    if (int32_t refused = check_attr(*attr))
        return refused;
    return with_region(handle, [attr](Region& region) {
        // An attached region keeps its size and format; it must be detached before they can
        // change.
        if (region.attached)
            return SS_ERR(SS_ID_RGN, SS_ERR_NOT_PERM);
        set_attr_locked(region, *attr);
        return 0;
    });
}

int32_t ss_mpi_rgn_attach_to_chn(uint32_t handle, const ss_mpp_chn* chn,
                                 const ss_rgn_chn_attr* attr)
{
    if (chn == nullptr || attr == nullptr) {
        enter(__func__, "%u, null", handle);
        return kErrNull;
    }
    if (int32_t injected =
            enter(__func__, "%u, (%d, %d, %d), show %d, %d,%d, alpha %u, layer %u", handle,
                  chn->mod_id, chn->dev_id, chn->chn_id, attr->is_show, attr->overlay_chn.point.x,
                  attr->overlay_chn.point.y, attr->overlay_chn.fg_alpha, attr->overlay_chn.layer))
        return injected;
    return with_region(handle, [chn, attr](Region& region) {
        // A region has one attachment at a time, so even a repeat for the same channel is refused.
        if (region.attached)
            return SS_ERR(SS_ID_RGN, SS_ERR_EXIST);
        region.attached = true;
        region.chn = *chn;
        // Position, alpha and layer are stored unchecked; rgn_compose does the clipping and the
        // clamping.
        region.display = *attr;
        return 0;
    });
}

int32_t ss_mpi_rgn_detach_from_chn(uint32_t handle, const ss_mpp_chn* chn)
{
    if (chn == nullptr) {
        enter(__func__, "%u, null", handle);
        return kErrNull;
    }
    if (int32_t injected =
            enter(__func__, "%u, (%d, %d, %d)", handle, chn->mod_id, chn->dev_id, chn->chn_id))
        return injected;
    return with_attached(handle, *chn, [](Region& region) {
        // Only the flag is cleared. The picture and canvas stay, so the region can be attached
        // elsewhere with its content.
        region.attached = false;
        return 0;
    });
}

int32_t ss_mpi_rgn_set_display_attr(uint32_t handle, const ss_mpp_chn* chn,
                                    const ss_rgn_chn_attr* attr)
{
    if (int32_t injected = enter(__func__, "%u", handle))
        return injected;
    if (chn == nullptr || attr == nullptr)
        return kErrNull;
    return with_attached(handle, *chn, [attr](Region& region) {
        // Replaces all display attributes at once, and the next composition uses them. To change
        // one field, read the current set with get_display_attr first.
        region.display = *attr;
        return 0;
    });
}

int32_t ss_mpi_rgn_get_display_attr(uint32_t handle, const ss_mpp_chn* chn, ss_rgn_chn_attr* attr)
{
    if (int32_t injected = enter(__func__, "%u", handle))
        return injected;
    if (chn == nullptr || attr == nullptr)
        return kErrNull;
    return with_attached(handle, *chn, [attr](Region& region) {
        *attr = region.display;
        return 0;
    });
}

int32_t ss_mpi_rgn_set_bitmap(uint32_t handle, const ss_bmp* bitmap)
{
    if (bitmap == nullptr || bitmap->data == nullptr) {
        enter(__func__, "%u, null", handle);
        return kErrNull;
    }
    if (int32_t injected = enter(__func__, "%u, %ux%u", handle, bitmap->width, bitmap->height))
        return injected;
    return with_region(handle, [bitmap](Region& region) {
        const ss_size& size = region.attr.overlay.size;
        // A bitmap may be smaller than the region but not larger, which keeps the row copies below
        // inside the picture.
        if (bitmap->pixel_format != SS_RGN_PIXEL_FORMAT_ARGB1555 || bitmap->width > size.width ||
            bitmap->height > size.height)
            return SS_ERR(SS_ID_RGN, SS_ERR_ILLEGAL_PARAM);
        // The bitmap lands in the top left corner, and this fill gives the rest the background
        // colour. A bitmap of zero width or height therefore just clears the picture.
        std::fill(region.picture.begin(), region.picture.end(),
                  uint16_t(region.attr.overlay.bg_color & 0x7FFFu));
        const uint16_t* rows = static_cast<const uint16_t*>(bitmap->data);
        // Source rows are packed at the bitmap's width, target rows at the region's. With a bitmap
        // 2 wide in a region 4 wide, row 1 goes from source pixel 2 to picture pixel 4.
        for (uint32_t row = 0; row < bitmap->height; row++)
            std::memcpy(&region.picture[size_t(row) * size.width],
                        rows + size_t(row) * bitmap->width, size_t(bitmap->width) * 2);
        return 0;
    });
}

int32_t ss_mpi_rgn_get_canvas_info(uint32_t handle, ss_rgn_canvas_info* info)
{
    if (int32_t injected = enter(__func__, "%u", handle))
        return injected;
    if (info == nullptr)
        return kErrNull;
    return with_region(handle, [info](Region& region) {
        *info = ss_rgn_canvas_info{};
        // The address points into the region's own buffer and is used after the lock is released.
        // It holds until set_attr, destroy or shutdown replaces that buffer.
        info->virt_addr = reinterpret_cast<uint8_t*>(region.canvas.data());
        info->phys_addr = reinterpret_cast<uintptr_t>(region.canvas.data());
        info->size = region.attr.overlay.size;
        // The stride is in bytes, at 2 bytes per ARGB1555 pixel.
        info->stride = region.attr.overlay.size.width * 2;
        info->pixel_format = region.attr.overlay.pixel_format;
        return 0;
    });
}

int32_t ss_mpi_rgn_update_canvas(uint32_t handle)
{
    if (int32_t injected = enter(__func__, "%u", handle))
        return injected;
    return with_region(handle, [](Region& region) {
        // A copy, not a swap: the canvas keeps its address and its content, so the application can
        // go on drawing over the last state.
        region.picture = region.canvas;
        return 0;
    });
}

SS_MPI_ALIAS(rgn_create);
SS_MPI_ALIAS(rgn_destroy);
SS_MPI_ALIAS(rgn_get_attr);
SS_MPI_ALIAS(rgn_set_attr);
SS_MPI_ALIAS(rgn_attach_to_chn);
SS_MPI_ALIAS(rgn_detach_from_chn);
SS_MPI_ALIAS(rgn_set_display_attr);
SS_MPI_ALIAS(rgn_get_display_attr);
SS_MPI_ALIAS(rgn_set_bitmap);
SS_MPI_ALIAS(rgn_get_canvas_info);
SS_MPI_ALIAS(rgn_update_canvas);
