// Where a frameless window resizes from: which edge or corner of the window a point is on, the
// same on every toolkit. Each shell turns the answer into its own system's code.
#pragma once

#include <optional>

namespace quellmar {

// How far into the window its edge resizes it, and how far along an edge a corner reaches, in
// logical pixels, on every toolkit. The border is thin because it is taken from the page, which
// fills the window up to it; a corner reaches well past the border's width, so that the diagonal
// resize is as easy to hit as a straight one, which a 6 by 6 square in the corner is not.
inline constexpr int RESIZE_BORDER = 6;
inline constexpr int RESIZE_CORNER = 16;

enum class FrameEdge { top_left, top_right, bottom_left, bottom_right, top, bottom, left, right };

// The edge within `border` of the window's side, a corner within `corner` of it along either
// edge (corners reach further than the border is wide, so they are easy to hit); none elsewhere.
// The point is in the window's own coordinates.
[[nodiscard]] std::optional<FrameEdge> frame_edge_at(double width, double height, double x, double y, double border,
                                                     double corner);

}  // namespace quellmar
