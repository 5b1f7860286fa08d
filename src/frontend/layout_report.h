#pragma once
// What the painter noticed about a frame's layout while drawing it: texts that do not fit their
// box or are cut by the edge of what shows, a button drawn over a text, two buttons a player can
// reach that overlap, a button drawn from a picture of another size. Off unless asked for (the
// layout tests and the demo's screenshots ask); drawing costs nothing extra without it.

#include <string>
#include <vector>

namespace frontend {

struct LayoutReport {
  std::vector<std::string> problems;  // one line each: the object's name and what is wrong
};

}  // namespace frontend
