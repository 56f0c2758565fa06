// Hand-built structures for the matrix tests: segments given by their end
// points (wavelengths), joined where ends coincide, ends at z = 0 on the
// ground when asked. Produces the after-GE form of the structure tables.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "solver/geometry/structure_tables.hpp"

namespace kel::test {

struct End {
  double x, y, z;
};

struct WireBuilder {
  struct Seg {
    End e1, e2;
    double radius;
  };
  std::vector<Seg> segs;

  int add(End a, End b, double radius) {
    segs.push_back({a, b, radius});
    return static_cast<int>(segs.size());
  }
  // A straight wire of n equal segments.
  void wire(End a, End b, int n, double radius) {
    for (int k = 0; k < n; ++k) {
      const double t0 = double(k) / n, t1 = double(k + 1) / n;
      add({a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0, a.z + (b.z - a.z) * t0},
          {a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1, a.z + (b.z - a.z) * t1}, radius);
    }
  }

  // Tables with the connection codes: the ends meeting at one point form a
  // ring (each end names the next one, -j like end, +j opposite end); an end
  // at z = 0 gets its own segment number when `ground` is set.
  std::unique_ptr<StructureTables> build(bool ground = false) const {
    auto g = std::make_unique<StructureTables>();
    const int n = static_cast<int>(segs.size());
    g->n_seg = g->n_seg_cell = n;
    for (int i = 1; i <= n; ++i) {
      const Seg& s = segs[i - 1];
      const double dx = s.e2.x - s.e1.x, dy = s.e2.y - s.e1.y, dz = s.e2.z - s.e1.z;
      const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
      g->seg_x[i] = float(0.5 * (s.e1.x + s.e2.x));
      g->seg_y[i] = float(0.5 * (s.e1.y + s.e2.y));
      g->seg_z[i] = float(0.5 * (s.e1.z + s.e2.z));
      g->seg_length[i] = float(len);
      g->seg_dir_x[i] = float(dx / len);
      g->seg_dir_y[i] = float(dy / len);
      g->seg_dir_z[i] = float(dz / len);
      g->seg_radius[i] = float(s.radius);
    }
    auto end_of = [&](int i, int e) { return e == 1 ? segs[i - 1].e1 : segs[i - 1].e2; };
    auto same = [](End a, End b) {
      return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 1e-9;
    };
    for (int i = 1; i <= n; ++i) {
      for (int e = 1; e <= 2; ++e) {
        const End p = end_of(i, e);
        // the ring at p, in (segment, end) order
        std::vector<std::pair<int, int>> ring;
        for (int j = 1; j <= n; ++j)
          for (int f = 1; f <= 2; ++f)
            if (same(end_of(j, f), p)) ring.push_back({j, f});
        int code = 0;
        if (ring.size() > 1) {
          std::size_t me = 0;
          while (ring[me] != std::make_pair(i, e)) ++me;
          const auto next = ring[(me + 1) % ring.size()];
          code = next.second == e ? -next.first : next.first;
        } else if (ground && std::abs(p.z) < 1e-12) {
          code = i;
        }
        (e == 1 ? g->conn_end1 : g->conn_end2)[i] = code;
      }
    }
    return g;
  }
};

}  // namespace kel::test
