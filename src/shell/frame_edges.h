// Where a frameless window resizes from: which edge or corner of the window a point is on, the
// same on every toolkit. Each shell turns the answer into its own system's code.
#pragma once

#include <optional>

namespace quellmar {

enum class FrameEdge { top_left, top_right, bottom_left, bottom_right, top, bottom, left, right };

// The edge within `border` of the window's side, a corner within `corner` of it along either
// edge (corners reach further than the border is wide, so they are easy to hit); none elsewhere.
// The point is in the window's own coordinates.
[[nodiscard]] std::optional<FrameEdge> frame_edge_at(double width, double height, double x, double y, double border,
                                                     double corner);

}  // namespace quellmar
