#include "shell/frame_edges.h"

namespace quellmar {

std::optional<FrameEdge> frame_edge_at(double width, double height, double x, double y, double border,
                                       double corner) {
  const bool left = x < border;
  const bool right = x >= width - border;
  const bool top = y < border;
  const bool bottom = y >= height - border;
  const bool near_left = x < corner;
  const bool near_right = x >= width - corner;
  const bool near_top = y < corner;
  const bool near_bottom = y >= height - corner;
  if ((top && near_left) || (left && near_top)) return FrameEdge::top_left;
  if ((top && near_right) || (right && near_top)) return FrameEdge::top_right;
  if ((bottom && near_left) || (left && near_bottom)) return FrameEdge::bottom_left;
  if ((bottom && near_right) || (right && near_bottom)) return FrameEdge::bottom_right;
  if (top) return FrameEdge::top;
  if (bottom) return FrameEdge::bottom;
  if (left) return FrameEdge::left;
  if (right) return FrameEdge::right;
  return std::nullopt;
}

}  // namespace quellmar
