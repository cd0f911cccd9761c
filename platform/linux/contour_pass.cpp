/*
 * Finds the bounding rectangles of shapes in a picture from steps in brightness and nests them by
 * containment. findContours() stretches the contrast, marks the pixels on both sides of each
 * strong step, joins touching marks into components and builds a tree from their boxes, largest
 * first. Nodes refer to each other by index until toContour() copies the tree out. The recognizer
 * class offers this search and passes text reading to a module.
 */
#include "platform/linux/contour_pass.h"
#include "platform/linux/tesseract_text.h"
#include "platform/backend_module.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace kestro::platform {

namespace {

// Bounds are inclusive, hence the + 1 in area(). Equal boxes contain each other, so nesting relies
// on the order in which they are placed.
struct Box {
  int minX, minY, maxX, maxY;
  int area() const { return (maxX - minX + 1) * (maxY - minY + 1); }
  bool contains(const Box& o) const {
    return o.minX >= minX && o.maxX <= maxX && o.minY >= minY && o.maxY <= maxY;
  }
};

struct Node {
  Box box;
  std::vector<int> children;
};

int findRoot(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    int& p = parent[static_cast<std::size_t>(i)];
    p = parent[static_cast<std::size_t>(p)];  // path halving
    i = p;
  }
  return i;
}

void unite(std::vector<int>& parent, int a, int b) {
  a = findRoot(parent, a);
  b = findRoot(parent, b);
  if (a == b) return;
  // The lower label becomes the root, so parent links never lead to a higher label and cannot form
  // a cycle.
  if (a < b) std::swap(a, b);
  parent[static_cast<std::size_t>(a)] = b;
}

Contour toContour(const std::vector<Node>& nodes, int index) {
  const Node& n = nodes[static_cast<std::size_t>(index)];
  // The edge band straddles the boundary: one pixel of it lies outside the shape.
  int w = std::max(n.box.maxX - n.box.minX - 1, 1);
  int h = std::max(n.box.maxY - n.box.minY - 1, 1);
  // A shape over columns 10 to 19 marks 9 to 20, so it comes out at x = 10 with width 20 - 9 - 1 =
  // 10.
  Contour c{n.box.minX + 1, n.box.minY + 1, w, h, {}};
  c.children.reserve(n.children.size());
  for (int child : n.children) c.children.push_back(toContour(nodes, child));
  return c;
}

void sortByPosition(std::vector<Node>& nodes, std::vector<int>& list) {
  std::sort(list.begin(), list.end(), [&](int a, int b) {
    const Box& x = nodes[static_cast<std::size_t>(a)].box;
    const Box& y = nodes[static_cast<std::size_t>(b)].box;
    return std::tie(x.minY, x.minX) < std::tie(y.minY, y.minX);
  });
  for (int i : list) sortByPosition(nodes, nodes[static_cast<std::size_t>(i)].children);
}

}  // namespace

std::vector<Contour> findContours(const QImage& image, double contrastAdjustment) {
  if (image.isNull() || image.width() < 2 || image.height() < 2) return {};
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  const int width = grey.width(), height = grey.height();

  std::array<std::uint8_t, 256> stretch{};
  for (int v = 0; v < 256; ++v) {
    // Contrast pivots on mid-grey: at 1.5, grey 100 becomes 86 and 200 becomes 236, while 20 would
    // fall to -34 and is clamped to 0.
    double s = (v - 127.5) * contrastAdjustment + 127.5;
    stretch[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::clamp(std::lround(s), 0L, 255L));
  }

  // Edge marks.
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(width) * height, 0);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width)), below(static_cast<std::size_t>(width));
  auto load = [&](int y, std::vector<std::uint8_t>& out) {
    const uchar* line = grey.constScanLine(y);
    for (int x = 0; x < width; ++x) out[static_cast<std::size_t>(x)] = stretch[line[x]];
  };
  load(0, row);
  for (int y = 0; y < height; ++y) {
    if (y + 1 < height) load(y + 1, below);
    std::uint8_t* m = marked.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      int v = row[static_cast<std::size_t>(x)];
      // Looking only right and down compares each adjacent pair once. Both pixels are marked, so
      // the band along a straight edge is two pixels wide.
      if (x + 1 < width && std::abs(v - row[static_cast<std::size_t>(x + 1)]) > kContourEdgeStep) {
        m[x] = 1;
        m[x + 1] = 1;
      }
      if (y + 1 < height && std::abs(v - below[static_cast<std::size_t>(x)]) > kContourEdgeStep) {
        m[x] = 1;
        m[x + width] = 1;
      }
    }
    std::swap(row, below);
  }

  // Two-pass labelling with union-find, 8-connected.
  std::vector<int> labels(marked.size(), -1);
  std::vector<int> parent;
  parent.reserve(1024);
  for (int y = 0; y < height; ++y) {
    const std::size_t base = static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (!marked[base + x]) continue;
      int label = -1;
      // The first labelled neighbour gives the label and the others are united with it. In a U the
      // arms start with different labels, which merge where the bottom row meets the second arm.
      auto join = [&](int other) {
        if (other < 0) return;
        if (label < 0) label = other;
        else unite(parent, label, other);
      };
      if (x > 0) join(labels[base + x - 1]);
      if (y > 0) {
        const std::size_t up = base - width;
        if (x > 0) join(labels[up + x - 1]);
        join(labels[up + x]);
        if (x + 1 < width) join(labels[up + x + 1]);
      }
      if (label < 0) {
        label = static_cast<int>(parent.size());
        parent.push_back(label);
      }
      labels[base + x] = label;
    }
  }
  if (parent.empty()) return {};

  // Boxes start inside out so that the first pixel sets all four sides. Labels that are not roots
  // keep maxX at -1 and are dropped below.
  std::vector<Box> boxes(parent.size(), Box{width, height, -1, -1});
  for (int y = 0; y < height; ++y) {
    const std::size_t base = static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      int l = labels[base + x];
      if (l < 0) continue;
      Box& b = boxes[static_cast<std::size_t>(findRoot(parent, l))];
      b.minX = std::min(b.minX, x);
      b.maxX = std::max(b.maxX, x);
      b.minY = std::min(b.minY, y);
      b.maxY = std::max(b.maxY, y);
    }
  }

  std::vector<Node> nodes;
  // A box must span at least four pixels each way. A lone horizontal or vertical edge, whose band
  // is two thick, is dropped, and so is a line one pixel wide, which marks three.
  for (const Box& b : boxes)
    if (b.maxX >= 0 && b.maxX - b.minX >= 3 && b.maxY - b.minY >= 3) nodes.push_back({b, {}});

  // Larger boxes first, so that every possible container is placed before what it holds.
  std::vector<int> order(nodes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return nodes[static_cast<std::size_t>(a)].box.area() > nodes[static_cast<std::size_t>(b)].box.area();
  });
  std::vector<int> roots;
  for (int i : order) {
    const Box& box = nodes[static_cast<std::size_t>(i)].box;
    std::vector<int>* level = &roots;
    // Goes down through the first holder on each level until none is left: a button inside a panel
    // inside a window ends among the panel's children. Boxes that merely overlap stay siblings.
    // nodes must not grow during this walk, since level points into it.
    for (;;) {
      auto holder = std::find_if(level->begin(), level->end(), [&](int j) {
        return nodes[static_cast<std::size_t>(j)].box.contains(box);
      });
      if (holder == level->end()) break;
      level = &nodes[static_cast<std::size_t>(*holder)].children;
    }
    level->push_back(i);
  }
  sortByPosition(nodes, roots);

  std::vector<Contour> out;
  out.reserve(roots.size());
  for (int r : roots) out.push_back(toContour(nodes, r));
  return out;
}

namespace {
class ContourTextRecognizer final : public TextRecognizer {
 public:
  std::optional<std::vector<Contour>> contours(const QImage& image, const ContourOptions& options) override {
    if (image.isNull()) return std::nullopt;
    // An empty list means that nothing was found or the picture is under two pixels on a side;
    // nullopt is kept for a null image.
    return findContours(image, options.contrastAdjustment);
  }
  // Tesseract lives in the text-reading module, loaded the first time a picture is read.
  std::vector<RecognizedTextLine> recognizeText(const QImage& image) override {
    // The lookup runs once per process and its result is kept, so an entry that was not found is
    // not looked for again and each call returns no lines.
    static const auto read = backendModuleEntry<TesseractTextEntry>(kTesseractTextModule, kTesseractTextSymbol);
    std::vector<RecognizedTextLine> lines;
    if (read) read(image, lines);
    return lines;
  }
};
}  // namespace

std::unique_ptr<TextRecognizer> makeSystemTextRecognizer() { return std::make_unique<ContourTextRecognizer>(); }

}  // namespace kestro::platform
