#include "solver/geometry/patch.hpp"

#include <cmath>

#include "shared/stop.hpp"
#include "solver/geometry/capacity.hpp"

namespace kel {

void patch(StructureTables& geo, Report& report, int nx, int ny, const Point3& p1,
           const Point3& p2, const Point3& p3, const Point3& p4) {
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
    nxv = std::cos(e) * std::cos(a);
    nyv = std::cos(e) * std::sin(a);
    nzv = std::sin(e);
    const real h = std::sqrt(nxv * nxv + nyv * nyv);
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
      const real w = 3.0f * (h + g);
      d.x = ((p1[0] + p2[0] + p3[0]) * g + (p1[0] + p3[0] + p4[0]) * h) / w;
      d.y = ((p1[1] + p2[1] + p3[1]) * g + (p1[1] + p3[1] + p4[1]) * h) / w;
      d.z = ((p1[2] + p2[2] + p3[2]) * g + (p1[2] + p3[2] + p4[2]) * h) / w;
      d.area = 0.5f * (h + g);
      if ((mx * nxv + my * nyv + mz * nzv) / h <= 0.9998f) {
        report.line(" ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE");
        stop_run();
      }
    }
  }
  d.t2x = nyv * d.t1z - nzv * d.t1y;
  d.t2y = nzv * d.t1x - nxv * d.t1z;
  d.t2z = nxv * d.t1y - nyv * d.t1x;
  d.sign = 1.0f;
  put_patch(geo, first, d);

  if (nx > 0) {
    // Grid: centres b + ix s1 row by row, the first being the patch above.
    geo.n_patch = geo.n_patch + nx * ny - 1;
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

void subph(StructureTables& geo, Report& report, int p, int mode) {
  reserve_slots(geo, report, 0, mode > 0 ? 4 : 3);

  if (mode <= 0 && p != geo.n_patch) {
    for (int k = geo.n_patch; k >= p + 1; --k) put_patch(geo, k + 3, get_patch(geo, k));
  }
  const PatchData c = get_patch(geo, p);
  const real a = c.area / 4.0f;
  const real d = 0.5f * std::sqrt(a);

  int target = p;
  if (mode > 0) {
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
  if (mode > 0) geo.patch_z[StructureTables::patch_slot(p)] = 10000.0f;
}

}  // namespace kel
