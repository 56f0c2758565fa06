/*
 * Builds surface patches as a centre, two unit tangents, a normal sign and an area, divides a
 * patch into quarters, and checks a surface for faults in its layout. The builders fill a local
 * PatchData and store it with put_patch, which maps patch numbers to slots counted down from the
 * top of the tables. Slots are reserved before n_patch is raised, because patches share the
 * capacity with the segments. The check leaves the tables unchanged and relies on connection codes
 * that are already set, as it tells joined wire ends by them.
 */
#include "solver/geometry/patch.hpp"

#include <algorithm>
#include <cmath>

#include "shared/stop.hpp"
#include "solver/geometry/capacity.hpp"

namespace kel {

void patch(StructureTables& geo, Report& report, int nx, int ny, const Point3& p1,
           const Point3& p2, const Point3& p3, const Point3& p4) {
  // The product is formed in 64 bits so that a large grid does not overflow int before the count
  // reaches reserve_slots.
  const long long count = nx > 0 ? static_cast<long long>(nx) * (ny > 0 ? ny : 0) : 1;
  reserve_slots(geo, report, 0, count < 1 ? 1 : count);

  geo.n_patch += 1;
  const int first = geo.n_patch;
  const int shape = nx > 0 ? patch_parallelogram : ny;

  PatchData d{};
  real nxv, nyv, nzv;          // unit normal
  real s1x = 0, s1y = 0, s1z = 0, s2x = 0, s2y = 0, s2z = 0, g = 0;
  if (shape <= patch_arbitrary) {
    d.x = p1[0];
    d.y = p1[1];
    d.z = p1[2];
    d.area = p2[2];
    const real e = p2[0], a = p2[1];
    // Elevation e is measured from the xy plane and azimuth a from the x axis: e = 0, a = 0 gives
    // the normal (1, 0, 0), t1 (0, 1, 0) and, further down, t2 (0, 0, 1).
    nxv = std::cos(e) * std::cos(a);
    nyv = std::cos(e) * std::sin(a);
    nzv = std::sin(e);
    const real h = std::sqrt(nxv * nxv + nyv * nyv);
    // h is the horizontal part of the normal. When it vanishes, z x n gives no direction for t1
    // and the division by h would fail, so the x axis is taken instead.
    if (h < 1.0e-6f) {
      d.t1x = 1.0f;
      d.t1y = 0.0f;
      d.t1z = 0.0f;
    } else {
      d.t1x = -nyv / h;
      d.t1y = nxv / h;
      d.t1z = 0.0f;
    }
  } else {
    s1x = p2[0] - p1[0];
    s1y = p2[1] - p1[1];
    s1z = p2[2] - p1[2];
    s2x = p3[0] - p2[0];
    s2y = p3[1] - p2[1];
    s2z = p3[2] - p2[2];
    // For a grid s1 and s2 shrink to the sides of one cell, which makes g below the area of a cell
    // and not of the whole parallelogram.
    if (nx != 0) {
      const real fx = static_cast<real>(nx), fy = static_cast<real>(ny);
      s1x = s1x / fx;
      s1y = s1y / fx;
      s1z = s1z / fx;
      s2x = s2x / fy;
      s2y = s2y / fy;
      s2z = s2z / fy;
    }
    // Normal from the first two sides; g = their cross-product magnitude.
    const real cx = s1y * s2z - s1z * s2y;
    const real cy = s1z * s2x - s1x * s2z;
    const real cz = s1x * s2y - s1y * s2x;
    g = std::sqrt(cx * cx + cy * cy + cz * cz);
    // Coincident or collinear corners span no surface: there is no normal
    // and no tangent to give the patch.
    if (!(g > 0.0f)) {
      report.write("(' PATCH DATA ERROR')");
      stop_run();
    }
    nxv = cx / g;
    nyv = cy / g;
    nzv = cz / g;
    const real s1 = std::sqrt(s1x * s1x + s1y * s1y + s1z * s1z);
    d.t1x = s1x / s1;
    d.t1y = s1y / s1;
    d.t1z = s1z / s1;

    if (shape == patch_parallelogram) {
      // s2 starts at p2, where s1 ends, so half of s1 + s2 leads from p1 to the middle of the
      // diagonal.
      d.x = p1[0] + 0.5f * (s1x + s2x);
      d.y = p1[1] + 0.5f * (s1y + s2y);
      d.z = p1[2] + 0.5f * (s1z + s2z);
      d.area = g;
    } else if (shape == patch_triangle) {
      d.x = (p1[0] + p2[0] + p3[0]) / 3.0f;
      d.y = (p1[1] + p2[1] + p3[1]) / 3.0f;
      d.z = (p1[2] + p2[2] + p3[2]) / 3.0f;
      d.area = 0.5f * g;
    } else if (shape == patch_quadrilateral) {
      // Area-weighted mean of the centroids of triangles p1 p2 p3 and p1 p3 p4.
      const real ux = p3[0] - p1[0], uy = p3[1] - p1[1], uz = p3[2] - p1[2];
      const real vx = p4[0] - p1[0], vy = p4[1] - p1[1], vz = p4[2] - p1[2];
      const real mx = uy * vz - uz * vy;
      const real my = uz * vx - ux * vz;
      const real mz = ux * vy - uy * vx;
      const real h = std::sqrt(mx * mx + my * my + mz * mz);
      // g and h are twice the areas of the two triangles; the factor 2 cancels in the mean, and
      // the 3 comes from the centroids.
      const real w = 3.0f * (h + g);
      d.x = ((p1[0] + p2[0] + p3[0]) * g + (p1[0] + p3[0] + p4[0]) * h) / w;
      d.y = ((p1[1] + p2[1] + p3[1]) * g + (p1[1] + p3[1] + p4[1]) * h) / w;
      d.z = ((p1[2] + p2[2] + p3[2]) * g + (p1[2] + p3[2] + p4[2]) * h) / w;
      d.area = 0.5f * (h + g);
      // The left side is the cosine of the angle between the normals of the two triangles, so a
      // fold of up to about 1.1 degrees passes. Corners ordered so that the second triangle turns
      // the other way give a negative value and stop too.
      if ((mx * nxv + my * nyv + mz * nzv) / h <= 0.9998f) {
        report.line(" ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE");
        stop_run();
      }
    }
  }
  // With t2 = n x t1, the product t1 x t2 gives n back, hence the sign +1.
  d.t2x = nyv * d.t1z - nzv * d.t1y;
  d.t2y = nzv * d.t1x - nxv * d.t1z;
  d.t2z = nxv * d.t1y - nyv * d.t1x;
  d.sign = 1.0f;
  put_patch(geo, first, d);

  if (nx > 0) {
    // Grid: centres b + ix s1 row by row, the first being the patch above.
    geo.n_patch = geo.n_patch + nx * ny - 1;
    // The base starts one cell before the first centre on both sides, as the loops add s2 and s1
    // before use. With nx = 2, ny = 3 and unit cells from the origin it is (-0.5, -0.5); the row y
    // = 0.5 gets x = 0.5 and 1.5, and the third patch is (0.5, 1.5).
    real bx = d.x - s1x - s2x, by = d.y - s1y - s2y, bz = d.z - s1z - s2z;
    int p = first;
    for (int iy = 1; iy <= ny; ++iy) {
      bx = bx + s2x;
      by = by + s2y;
      bz = bz + s2z;
      for (int ix = 1; ix <= nx; ++ix) {
        const real fx = static_cast<real>(ix);
        PatchData q = d;
        q.x = bx + fx * s1x;
        q.y = by + fx * s1y;
        q.z = bz + fx * s1z;
        q.area = g;
        put_patch(geo, p++, q);
      }
    }
  }

  geo.symmetry_flag = 0;
  geo.n_seg_cell = geo.n_seg;
  geo.n_patch_cell = geo.n_patch;
}

// The quarters inherit tangents and normal sign from the patch, so the surface keeps its
// orientation; only centre and area change.
void subph(StructureTables& geo, Report& report, int p, int mode) {
  reserve_slots(geo, report, 0, mode > 0 ? 4 : 3);

  if (mode <= 0 && p != geo.n_patch) {
    // Runs from the last patch down, so that each patch is copied before its own slot is
    // overwritten.
    for (int k = geo.n_patch; k >= p + 1; --k) put_patch(geo, k + 3, get_patch(geo, k));
  }
  const PatchData c = get_patch(geo, p);
  const real a = c.area / 4.0f;
  // A quarter is taken as a square of side sqrt(a), so its centre is half a side away along each
  // tangent: area 4 gives a = 1 and d = 0.5.
  const real d = 0.5f * std::sqrt(a);

  int target = p;
  if (mode > 0) {
    // Counts the first quarter here; the += 3 after the loop counts the rest, four in total. In
    // place, the first quarter reuses number p and only three are added.
    geo.n_patch += 1;
    geo.n_patch_cell += 1;
    target = geo.n_patch;
  }
  // Quarter centres c +- d t1 +- d t2, counter-clockwise from (+, +).
  static constexpr real sign1[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  static constexpr real sign2[4] = {1.0f, 1.0f, -1.0f, -1.0f};
  for (int q = 0; q < 4; ++q) {
    PatchData n = c;
    const real u = sign1[q] * d, v = sign2[q] * d;
    n.x = c.x + u * c.t1x + v * c.t2x;
    n.y = c.y + u * c.t1y + v * c.t2y;
    n.z = c.z + u * c.t1z + v * c.t2z;
    n.area = a;
    put_patch(geo, target + q, n);
  }
  geo.n_patch += 3;
  if (p <= geo.n_patch_cell) geo.n_patch_cell += 3;
  if (mode > 0) geo.patch_z[geo.patch_slot(p)] = 10000.0f;
}

// Each wire end is tested against the patches first, then sums over the patches test closure and,
// if that passes, orientation.
int check_patch_surface(const StructureTables& g, int ground_flag, std::FILE* out) {
  if (g.n_patch < 1) return 0;
  int warnings = 0;
  struct Frame {
    double c[3], t1[3], t2[3], n[3], area;
  };
  auto frame = [&g](int p) {
    const PatchData d = get_patch(g, p);
    Frame f{{d.x, d.y, d.z}, {d.t1x, d.t1y, d.t1z}, {d.t2x, d.t2y, d.t2z}, {}, d.area};
    f.n[0] = d.t1y * d.t2z - d.t1z * d.t2y;
    f.n[1] = d.t1z * d.t2x - d.t1x * d.t2z;
    f.n[2] = d.t1x * d.t2y - d.t1y * d.t2x;
    // The stored sign matters for mirrored patches, whose t1 x t2 points opposite to their normal.
    for (double& v : f.n) v *= d.sign;
    return f;
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };

  // wire ends on a patch but not at its centre
  for (int s = 1; s <= g.n_seg; ++s) {
    const double e[2][3] = {{g.seg_x[s], g.seg_y[s], g.seg_z[s]},
                            {g.seg_length[s], g.seg_dir_x[s], g.seg_dir_y[s]}};
    const double len = std::sqrt((e[1][0] - e[0][0]) * (e[1][0] - e[0][0]) + (e[1][1] - e[0][1]) * (e[1][1] - e[0][1]) +
                                 (e[1][2] - e[0][2]) * (e[1][2] - e[0][2]));
    const double tol = 1.0e-3 * len;
    for (int end = 0; end < 2; ++end) {
      if ((end == 0 ? g.conn_end1[s] : g.conn_end2[s]) > 10000) continue;  // joined to a patch
      for (int p = 1; p <= g.n_patch; ++p) {
        const Frame f = frame(p);
        const double d[3] = {e[end][0] - f.c[0], e[end][1] - f.c[1], e[end][2] - f.c[2]};
        const double half = 0.5 * std::sqrt(f.area);
        const double u = dot(d, f.t1), v = dot(d, f.t2);
        // The patch is treated as a square of the same area with sides along t1 and t2, whatever
        // its real shape.
        if (std::abs(dot(d, f.n)) > tol || std::abs(u) > half || std::abs(v) > half) continue;
        if (std::abs(u) + std::abs(v) <= tol) break;  // at the centre
        std::fprintf(out,
                     "kelsolve: warning: end %d of segment %d lies on patch %d away from its centre;"
                     " the wire is not joined to the surface\n",
                     end + 1, s, p);
        ++warnings;
        // One warning per wire end is enough, even where patches overlap.
        break;
      }
    }
  }

  // closure and orientation: a closed surface has sum(A n) = 0 and
  // sum(A c.n) = 3 V > 0
  double an[3] = {0, 0, 0}, total = 0, volume3 = 0;
  for (int p = 1; p <= g.n_patch; ++p) {
    const Frame f = frame(p);
    if (f.c[2] >= 9999.0) continue;  // an old patch moved out of the way
    for (int k = 0; k < 3; ++k) an[k] += f.area * f.n[k];
    total += f.area;
    volume3 += f.area * dot(f.c, f.n);
  }
  // over a ground a surface may stand open on it (more area facing up)
  if (ground_flag != 0) an[2] = std::min(an[2], 0.0);
  // Faces that cancel leave nothing: a box standing on the ground without its bottom sums to its
  // top area along +z, which the line above cuts to 0. Up to 2 percent of the total area is
  // tolerated.
  const double open = std::sqrt(an[0] * an[0] + an[1] * an[1] + an[2] * an[2]);
  if (total > 0 && open > 0.02 * total) {
    std::fprintf(out,
                 "kelsolve: warning: the patches do not enclose a volume (sum of area times normal %.3g of"
                 " the total area); the patch equations hold for closed surfaces only\n",
                 open / total);
    ++warnings;
  } else if (volume3 < 0) {
    // The sign of volume3 tells the orientation only for a closed surface, hence the else. A unit
    // cube about the origin with outward normals gives 6 x 0.5 = 3, three times its volume.
    std::fprintf(out, "kelsolve: warning: the patch normals point into the enclosed volume;"
                 " they must point outwards\n");
    ++warnings;
  }
  return warnings;
}

}  // namespace kel
