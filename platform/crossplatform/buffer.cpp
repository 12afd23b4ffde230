/*
 * Checks and resolves vertex input layouts. The constructor turns descriptions into elements with
 * definite byte offsets, and the size and slot queries are then computed from those elements.
 */
#include "platform/crossplatform/buffer.h"
#include "platform/base/runtimeerror.h"
#include <algorithm>

namespace orvel::crossplatform
{
namespace
{
constexpr int kMaxElements = 16;
constexpr int kMaxSlots = 8;
} // namespace

bool IsVertexFormat(PixelFormat f)
{
    if (!IsValidPixelFormat(f) || IsDepthFormat(f))
        return false;
    switch (f)
    {
    case RGB10_A2_UNORM:
    case R11F_G11F_B10F:
    case LUM_32_FLOAT:
    case INT_32_FLOAT:
        return false;
    default:
        return GetByteSize(f) > 0;
    }
}

Layout::Layout(int num, const LayoutDesc* desc)
{
    // A bad count or a null array leaves the layout without elements. A count of 0 passes and
    // stays valid.
    if (num < 0 || num > kMaxElements || (num > 0 && !desc))
    {
        ORVEL_WARN("Input layout of " << num << " elements: a layout holds 1 to " << kMaxElements);
        valid = false;
        return;
    }
    // The furthest byte used so far in each slot, where an element without its own offset is
    // placed. A 12-byte element followed by an 8-byte one in the same slot get offsets 0 and 12.
    int ends[kMaxSlots] = {};
    for (int i = 0; i < num; ++i)
    {
        const LayoutDesc& d = desc[i];
        LayoutElement e;
        e.semanticName = d.semanticName ? d.semanticName : "";
        e.semanticIndex = d.semanticIndex;
        e.format = d.format;
        e.inputSlot = d.inputSlot;
        if (!IsVertexFormat(d.format) || d.inputSlot < 0 || d.inputSlot >= kMaxSlots)
        {
            ORVEL_WARN("Input layout element " << i << " (" << e.semanticName << "): format "
                                               << GetPixelFormatName(d.format) << " in slot " << d.inputSlot
                                               << " cannot be read by a vertex stage");
            valid = false;
            // The rejected element is still kept, so later elements keep their locations; clamping
            // its slot keeps the index into ends within bounds.
            e.inputSlot = std::clamp(d.inputSlot, 0, kMaxSlots - 1);
        }
        e.byteOffset = d.alignedByteOffset < 0 ? ends[e.inputSlot] : d.alignedByteOffset;
        ends[e.inputSlot] = std::max(ends[e.inputSlot], e.byteOffset + (int)GetByteSize(d.format));
        elements.push_back(e);
    }
}

int Layout::GetStructSize(int slot) const
{
    int end = 0;
    for (const LayoutElement& e : elements)
        if (e.inputSlot == slot)
            end = std::max(end, e.byteOffset + (int)GetByteSize(e.format));
    // Rounds up to a multiple of 4: 14 becomes 16, while 12 and 0 stay as they are.
    return (end + 3) & ~3;
}

int Layout::GetSlotCount() const
{
    int n = 0;
    // Gaps count too: elements in slots 0 and 2 give 3.
    for (const LayoutElement& e : elements)
        n = std::max(n, e.inputSlot + 1);
    return n;
}
} // namespace orvel::crossplatform
