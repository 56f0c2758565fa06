#include "solver/geometry/connect.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "shared/stop.hpp"
#include "solver/geometry/patch.hpp"
#include "solver/input/console_notes.hpp"

namespace kel {

namespace {

constexpr const char* ngf_limit_layout =
    "(1X, 'ERROR - NO. NEW SEGMENTS CONNECTED TO N.G.F. SEGMENTS OR PATCHES EXCEEDS LIMIT OF', "
    "I5)";
constexpr int junction_ends_per_line = 20;
constexpr const char* connection_error_layout =
    "(1X, 'CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT', I5)";

[[noreturn]] void connection_error(Report& report, int number) {
  report.write(connection_error_layout, {number});
  stop_run();
}

// Appends old segment k to the list of old segments that new elements meet.
void add_ngf_seg(StructureTables& g, Report& report, int k) {
  if (g.n_ngf_conn_segs >= StructureTables::max_ngf_conn_segs) {
    report.write(ngf_limit_layout, {StructureTables::max_ngf_conn_segs});
    stop_run();
  }
  g.n_ngf_conn_segs += 1;
  g.ngf_conn_segs[g.n_ngf_conn_segs] = k;
  g.seg_ngf_conn_index[k] = g.n_ngf_conn_segs;
}

template <std::size_t... I>
std::array<FmtArg, sizeof...(I)> zero_args(std::index_sequence<I...>) {
  return {((void)I, FmtArg(0))...};
}

// Sum of absolute coordinate differences.
real taxi(real ax, real ay, real az, real bx, real by, real bz) {
  return std::fabs(ax - bx) + std::fabs(ay - by) + std::fabs(az - bz);
}

// The first end within t of (x, y, z) in the cyclic order i+1 .. n_seg,
// 1 .. i-1: -j for end 1 of segment j, +j for end 2; 0 when none.
int touching_end(const StructureTables& g, int i, real x, real y, real z, real t) {
  for (int n = 1; n < g.n_seg; ++n) {
    const int j = (i + n - 1) % g.n_seg + 1;
    if (taxi(x, y, z, g.seg_x[j], g.seg_y[j], g.seg_z[j]) <= t) return -j;
    if (taxi(x, y, z, g.seg_length[j], g.seg_dir_x[j], g.seg_dir_y[j]) <= t) return j;
  }
  return 0;
}

// Stores the connection code of one end; an old segment (from a Green's
// function file) that touches no end keeps its patch code.
void set_end_code(int& end_code, int code, bool old_segment) {
  if (code != 0 || !(old_segment && end_code > patch_code_offset)) end_code = code;
}

// Matches an end of segment s against the centre of the patch in slot k:
// 1 end 1, 2 end 2, 0 none.
int end_on_patch(const StructureTables& g, int s, int k) {
  const real xs = g.patch_x[k], ys = g.patch_y[k], zs = g.patch_z[k];
  const real x1 = g.seg_x[s], y1 = g.seg_y[s], z1 = g.seg_z[s];
  const real x2 = g.seg_length[s], y2 = g.seg_dir_x[s], z2 = g.seg_dir_y[s];
  const real t = end_match_tolerance * taxi(x2, y2, z2, x1, y1, z1);
  if (taxi(x1, y1, z1, xs, ys, zs) <= t) return 1;
  if (taxi(x2, y2, z2, xs, ys, zs) <= t) return 2;
  return 0;
}

}  // namespace

void conect(StructureTables& geo, Report& report, int ground_flag) {
  StructureTables& g = geo;
  g.n_ngf_conn_segs = 0;
  g.n_ngf_conn_patches = 0;

  // Ground and symmetry.
  if (ground_flag != 0) {
    report.write("(/, 3X, 'GROUND PLANE SPECIFIED.')");
    if (ground_flag > 0)
      report.write(
          "(/, 3X, 'WHERE WIRE ENDS TOUCH GROUND,  CURRENT WILL BE INTERPOLATED TO IMAGE IN "
          "GROUND PLANE.', /)");
    if (g.symmetry_flag == 2) {
      g.n_seg_cell = 2 * g.n_seg_cell;
      g.n_patch_cell = 2 * g.n_patch_cell;
    }
    if (std::abs(g.symmetry_flag) > 2) {
      g.n_seg_cell = g.n_seg;
      g.n_patch_cell = g.n_patch;
    }
    if (g.n_seg_cell > g.n_seg) stop_run();
    if (g.n_seg_cell == g.n_seg && g.n_patch_cell == g.n_patch) g.symmetry_flag = 0;
  }

  // End search: each end points at the next touching end in the cyclic
  // order i+1 .. n_seg, 1 .. i-1, so the ends at one point form a ring.
  for (int i = 1; i <= g.n_seg; ++i) {
    g.seg_ngf_conn_index[i] = 0;
    real& x1 = g.seg_x[i];
    real& y1 = g.seg_y[i];
    real& z1 = g.seg_z[i];
    real& x2 = g.seg_length[i];
    real& y2 = g.seg_dir_x[i];
    real& z2 = g.seg_dir_y[i];
    const real ex = x2 - x1, ey = y2 - y1, ez = z2 - z1;
    const real t = end_match_tolerance * std::sqrt(ex * ex + ey * ey + ez * ez);

    bool end1_done = false;
    if (ground_flag >= 1) {
      if (z1 <= -t) {
        report.write("(1X, 'GEOMETRY DATA ERROR-- SEGMENT', I5, ' EXTENDS BELOW GROUND')", {i});
        stop_run();
      }
      if (z1 <= t) {
        g.conn_end1[i] = i;
        z1 = 0.0f;
        end1_done = true;
      }
    }
    const bool old_segment = i < g.first_new_seg;
    // A code is -j when the end met is the same end (1 or 2) of segment j
    // as this one, +j when it is the other end.
    if (!end1_done)
      set_end_code(g.conn_end1[i], touching_end(g, i, x1, y1, z1, t), old_segment);

    if (ground_flag >= 1) {
      if (z2 <= -t) {
        report.write("(1X, 'GEOMETRY DATA ERROR-- SEGMENT', I5, ' EXTENDS BELOW GROUND')", {i});
        stop_run();
      }
      if (z2 <= t) {
        if (g.conn_end1[i] == i) {
          report.write("(1X, 'GEOMETRY DATA ERROR--SEGMENT', I5, ' LIES IN GROUND PLANE.')", {i});
          stop_run();
        }
        g.conn_end2[i] = i;
        z2 = 0.0f;
        continue;
      }
    }
    set_end_code(g.conn_end2[i], -touching_end(g, i, x2, y2, z2, t), old_segment);
  }

  // Wire ends on the centres of new patches: the patch is divided in place
  // so that the wire meets the common corner of four patches.
  if (g.n_patch > 0) {
    const int n_seg = g.n_seg;
    for (int p = g.first_new_patch; p <= g.n_patch; ++p) {
      const int k = g.patch_slot(p);
      for (int s = 1; s <= n_seg; ++s) {
        const int e = end_on_patch(g, s, k);
        if (e == 0) continue;
        (e == 1 ? g.conn_end1[s] : g.conn_end2[s]) = patch_code_offset + p;
        subph(g, report, p, 0);
        break;
      }
    }
  }

  // New segments on old patches: the old patch is kept and its four
  // quarters are appended.
  if (g.n_patch_ngf > 0 && g.first_new_seg <= g.n_seg) {
    for (int p = 1; p <= g.n_patch_ngf; ++p) {
      const int k = g.patch_slot(p);
      for (int s = g.first_new_seg; s <= g.n_seg; ++s) {
        const int e = end_on_patch(g, s, k);
        if (e == 0) continue;
        (e == 1 ? g.conn_end1[s] : g.conn_end2[s]) = patch_code_offset + 1 + g.n_patch;
        if (g.n_ngf_conn_patches >= StructureTables::max_ngf_conn_patches) {
          report.write(ngf_limit_layout, {StructureTables::max_ngf_conn_patches});
          stop_run();
        }
        g.n_ngf_conn_patches += 1;
        g.ngf_conn_patches[g.n_ngf_conn_patches] = p;
        subph(g, report, p, 1);
        break;
      }
    }
  }

  // The console warnings of the run (off in library use and the tests).
  if (console_notes().enabled) check_patch_surface(g, ground_flag, console_notes().out);

  // Totals and symmetry.
  report.write(
      "(/, 3X, 'TOTAL SEGMENTS USED=', I5, 5X, 'NO. SEG. IN SYMMETRIC CELL=', I5, 5X, "
      "'SYMMETRY FLAG=', I3)",
      {g.n_seg, g.n_seg_cell, g.symmetry_flag});
  if (g.n_patch > 0)
    report.write("(3X, 'TOTAL PATCHES USED=', I5, 6X, 'NO. PATCHES IN A SYMMETRIC CELL=', I5)",
                 {g.n_patch, g.n_patch_cell});
  const int cell = g.n_seg_cell + g.n_patch_cell;
  const int k = cell != 0 ? (g.n_seg + g.n_patch) / cell : 1;  // empty structure: no symmetry
  if (k != 1) {
    if (g.symmetry_flag < 0) {
      report.write("('STRUCTURE HAS', I4, ' FOLD ROTATIONAL SYMMETRY', /)", {k});
    } else if (g.symmetry_flag > 0) {
      const int planes = k == 8 ? 3 : k / 2;
      report.write("(' STRUCTURE HAS', I2, ' PLANES OF SYMMETRY', /)", {planes});
    } else {
      stop_run();
    }
  }

  // Junctions: walk the ring of codes from each end; a ring is handled from
  // its lowest-numbered segment, where all touching ends get their mean point.
  if (g.n_seg > 0) {
    report.write(
        "(//, 9X, '- MULTIPLE WIRE JUNCTIONS -', /, 1X, 'JUNCTION', 4X, "
        "'SEGMENTS  (- FOR END 1,  + FOR END 2)')");
    std::array<int, max_junction_segs> list{};
    auto args = zero_args(std::make_index_sequence<max_junction_segs + 1>{});
    int junctions = 0;
    for (int j = 1; j <= g.n_seg; ++j) {
      for (int e0 = -1; e0 <= 1; e0 += 2) {
        RingEnd at{j, e0};  // the end that carries the code c
        int c = end_code(g, at);
        if (c == 0 || c == j || c > patch_code_offset) continue;
        int n = 1;
        list[0] = e0 * j;
        real sx = e0 < 0 ? g.seg_x[j] : g.seg_length[j];
        real sy = e0 < 0 ? g.seg_y[j] : g.seg_dir_x[j];
        real sz = e0 < 0 ? g.seg_z[j] : g.seg_dir_y[j];
        bool new_seg = false;
        bool closed = false;
        for (;;) {
          if (c == 0) connection_error(report, 0);
          // A patch code or a code naming no segment cannot continue a ring.
          if (c > g.n_seg || c < -g.n_seg) connection_error(report, at.seg);
          at = ring_next(at, c);
          const int kk = at.seg;
          if (kk == j) {
            closed = true;
            break;
          }
          // The end reached must carry a segment code too. A patch code there
          // means two wire ends at one patch centre with only one of them on
          // the patch: the ring is broken, whichever end the walk starts from.
          const int next = end_code(g, at);
          if (next > patch_code_offset) connection_error(report, kk);
          if (kk < j) break;
          if (n >= max_junction_segs) connection_error(report, kk);
          list[n++] = at.end * kk;
          if (kk > g.n_seg_ngf) new_seg = true;
          if (at.end < 0) {
            sx += g.seg_x[kk];
            sy += g.seg_y[kk];
            sz += g.seg_z[kk];
          } else {
            sx += g.seg_length[kk];
            sy += g.seg_dir_x[kk];
            sz += g.seg_dir_y[kk];
          }
          c = next;
        }
        if (!closed) continue;

        const real fn = static_cast<real>(n);
        sx = sx / fn;
        sy = sy / fn;
        sz = sz / fn;
        for (int m = 0; m < n; ++m) {
          const int s = list[m];
          if (s < 0) {
            g.seg_x[-s] = sx;
            g.seg_y[-s] = sy;
            g.seg_z[-s] = sz;
          } else {
            g.seg_length[s] = sx;
            g.seg_dir_x[s] = sy;
            g.seg_dir_y[s] = sz;
          }
        }
        if (g.n_seg_ngf > 0 && new_seg) {
          for (int m = 0; m < n; ++m) {
            const int s = list[m] < 0 ? -list[m] : list[m];
            if (s <= g.n_seg_ngf && g.seg_ngf_conn_index[s] == 0) add_ngf_seg(g, report, s);
          }
        }
        if (n >= 3) {
          // Twenty ends to a line, continuation lines indented by 11. The
          // lines are written separately so that a list of exactly twenty
          // leaves no empty continuation line behind.
          ++junctions;
          args[0] = FmtArg(junctions);
          const int first = n < junction_ends_per_line ? n : junction_ends_per_line;
          for (int m = 0; m < first; ++m) args[m + 1] = FmtArg(list[m]);
          report.write("(1X, I5, 5X, 20I5)", std::span<const FmtArg>(args.data(), first + 1));
          for (int m0 = first; m0 < n; m0 += junction_ends_per_line) {
            const int count = n - m0 < junction_ends_per_line ? n - m0 : junction_ends_per_line;
            for (int m = 0; m < count; ++m) args[m] = FmtArg(list[m0 + m]);
            report.write("(11X, 20I5)", std::span<const FmtArg>(args.data(), count));
          }
        }
      }
    }
    if (junctions == 0) report.write("(2X, 'NONE')");
  }

  // Old segments on new patches.
  if (g.n_seg_ngf > 0 && g.n_patch_ngf != g.n_patch) {
    for (int j = 1; j <= g.n_seg_ngf; ++j) {
      const int c1 = g.conn_end1[j], c2 = g.conn_end2[j];
      const bool on_new = (c1 >= patch_code_offset && c1 - patch_code_offset > g.n_patch_ngf) ||
                          (c2 >= patch_code_offset && c2 - patch_code_offset >= g.first_new_patch);
      if (on_new && g.seg_ngf_conn_index[j] == 0) add_ngf_seg(g, report, j);
    }
  }
}

int isegno(const StructureTables& geo, Report& report, int tag, int m) {
  if (m <= 0) {
    report.write(
        "(4X, 'CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS "
        "MUST NOT BE ZERO')");
    stop_run();
  }
  if (tag == 0) return m;
  SegmentSelection sel{tag, m, m};
  for (int i = 1; i <= geo.n_seg; ++i)
    if (sel.take(geo.ITAG[i])) return i;
  report.write("(///, 10X, 'NO SEGMENT HAS AN ITAG OF ', I5)", {tag});
  stop_run();
}

}  // namespace kel
