// Patch interactions of the matrix fill: the magnetic field of the wire
// currents and of the patch currents at the patch centres (the two
// equations of each patch), and the electric field of the patch currents
// at the segment centres, with the connection term of wires that end on a
// surface.
#include <cmath>
#include <cstdio>

#include "solver/matrix/fill.hpp"
#include "solver/matrix/hsfld.hpp"
#include "solver/matrix/patch_kernel.hpp"

namespace kel {
namespace {

constexpr int patch_code_base = 10000;  // codes above this join a patch

fill_complex& element(std::span<fill_complex> cm, int nr, int mode, int r, int e) {
  if (mode == place_row_is_equation)
    return cm[static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(r - 1) * nr];
  return cm[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(e - 1) * nr];
}

fill_complex dot(const KernelState::Field& f, fill_real ux, fill_real uy, fill_real uz) {
  return f[0] * ux + f[1] * uy + f[2] * uz;
}

// The patch a wire end of segment i is joined to (end 2 wins) and the sign
// of that end; 0 when neither end is on a patch.
struct SurfaceEnd {
  int patch = 0;
  fill_real sigma = 0;
};
SurfaceEnd surface_end(const StructureTables& g, int i) {
  SurfaceEnd s;
  if (g.conn_end1[i] >= patch_code_base) {
    s.patch = g.conn_end1[i] - patch_code_base;
    s.sigma = -1;
  }
  if (g.conn_end2[i] >= patch_code_base) {
    s.patch = g.conn_end2[i] - patch_code_base;
    s.sigma = 1;
  }
  // The four patches of the connection must all be in the tables.
  if (s.patch != 0 && (s.patch < 1 || s.patch + 3 > g.n_patch)) {
    std::fprintf(stderr, "kelsolve: segment %d is joined to patch %d, which has no four sub-patches;"
                 " its connection term is left out\n", i, s.patch);
    s.patch = 0;
  }
  return s;
}

}  // namespace

void cmws(FillContext& fc, int j, int i1, int i2, std::span<fill_complex> cm, int nr,
          std::span<fill_complex> cw, int nw, int mode) {
  const StructureTables& g = fc.geo;
  KernelState& ks = fc.ks;
  const JunctionList& list = fc.list;
  set_source(ks, g, j, 0, 0);
  const int n = list.junction_count;
  for (int i = i1; i <= i2; ++i) {
    const int e = i - i1 + 1;
    const int p = (i + 1) / 2;
    const int k = g.patch_slot(p);
    // one field per patch, for both of its equations
    if (i % 2 == 1 || i == i1) hsfld(ks, g.patch_x[k], g.patch_y[k], g.patch_z[k], 0);
    const bool odd = i % 2 == 1;
    const fill_real ux = odd ? g.patch_t2x[k] : g.patch_t1x[k];
    const fill_real uy = odd ? g.patch_t2y[k] : g.patch_t1y[k];
    const fill_real uz = odd ? g.patch_t2z[k] : g.patch_t1z[k];
    const fill_real s = g.patch_normal_sign[k];
    const fill_complex ek = -dot(ks.field_const, ux, uy, uz) * s;
    const fill_complex es = -dot(ks.field_sin, ux, uy, uz) * s;
    const fill_complex ec = -dot(ks.field_cos, ux, uy, uz) * s;
    for (int q = 1; q <= n; ++q) {
      const int r = list.junction_segs[q];
      fill_complex& el = mode == place_split && r > nr
                             ? cw[static_cast<std::size_t>(r - nr - 1) + static_cast<std::size_t>(e - 1) * nw]
                             : element(cm, nr, mode, r, e);
      el += ek * list.junction_coef_a[q] + es * list.junction_coef_b[q] + ec * list.junction_coef_c[q];
    }
  }
}

void cmsw(FillContext& fc, int j1, int j2, int i1, int i2, std::span<fill_complex> cm, std::span<fill_complex> cw,
          int ncw, int nrow, int mode) {
  const StructureTables& g = fc.geo;
  KernelState& ks = fc.ks;
  if (mode < 0) {
    // Green's-function fill: the connection term of source segment j1 (its
    // list just built by trio) when it ends on an old patch, added to
    // cw(e, u), e = j1 - i1 + 1 and u the row of basis function j1, leading
    // dimension ncw.
    if (j1 < i1 || j1 > i2 || j1 < 1 || j1 > g.n_seg || fc.list.junction_count < 1) return;
    SurfaceEnd se;
    if (g.conn_end1[j1] > patch_code_base) {
      se = {g.conn_end1[j1] - patch_code_base, -1};
    } else if (g.conn_end2[j1] > patch_code_base) {
      se = {g.conn_end2[j1] - patch_code_base, 1};
    }
    if (se.patch < 1 || se.patch > g.n_patch_ngf || se.patch > g.n_patch) return;
    set_patch_source(ks, g, se.patch);
    ks.ground_pass = 1;
    PatchConnectionField f{};
    pcint(ks, g.seg_x[j1], g.seg_y[j1], g.seg_z[j1], g.seg_dir_x[j1], g.seg_dir_y[j1], g.seg_dir_z[j1], f);
    const int last = fc.list.junction_count;
    const fill_real y = fill_pi * g.seg_length[j1] * se.sigma;
    const fill_complex wterm = se.sigma * f[8] *
                               (fc.list.junction_coef_a[last] + fc.list.junction_coef_b[last] * std::sin(y) +
                                fc.list.junction_coef_c[last] * std::cos(y));
    const int e = j1 - i1 + 1, u = fc.list.junction_segs[last];
    cw[static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(u - 1) * ncw] += wterm;
    return;
  }
  PatchConnectionField f{};
  for (int i = i1; i <= i2; ++i) {
    const int e = i - i1 + 1;
    const fill_real xi = g.seg_x[i], yi = g.seg_y[i], zi = g.seg_z[i];
    const fill_real tx = g.seg_dir_x[i], ty = g.seg_dir_y[i], tz = g.seg_dir_z[i];
    const SurfaceEnd se = surface_end(g, i);
    const int P = se.patch;
    bool have_pcint = false;
    for (int j = j1; j <= j2; ++j) {
      const int r1 = 2 * (j - j1) + 1;
      set_patch_source(ks, g, j);
      for (int pass = 1; pass <= ks.ground.kind; ++pass) {
        ks.ground_pass = pass;
        fill_complex& et1 = element(cm, nrow, mode, r1, e);
        fill_complex& et2 = element(cm, nrow, mode, r1 + 1, e);
        const int member = j - P;  // position in the connection group
        if (pass == 1 && P != 0 && member >= 0 && member <= 3) {
          // the four patches around the wire's end, integrated over
          if (!have_pcint) {
            pcint(ks, xi, yi, zi, tx, ty, tz, f);
            have_pcint = true;
          }
          if (member == 0) {
            // the current of basis function i at the end on the surface
            // spreads radially into the four patches
            trio(g, fc.list, fc.report, i);
            const int last = fc.list.junction_count;
            const fill_real a = fc.list.junction_coef_a[last], b = fc.list.junction_coef_b[last],
                            c = fc.list.junction_coef_c[last];
            const fill_real y = fill_pi * g.seg_length[i] * se.sigma;
            const fill_complex wterm = se.sigma * f[8] * (a + b * std::sin(y) + c * std::cos(y));
            // an old segment of a Green's-function structure: its
            // connection unknown after the new equations
            int l;
            if (i <= g.n_seg_ngf) {
              l = (g.n_seg - g.n_seg_ngf) + 2 * (g.n_patch - g.n_patch_ngf) + g.seg_ngf_conn_index[i];
            } else {
              l = i - ncw;
              if (i <= g.n_seg_cell) l = basis_row(g, l);
            }
            element(cw, nrow, mode, l, e) += wterm;
          }
          et1 = f[member];
          et2 = f[member + 4];
          continue;
        }
        unere(ks, xi, yi, zi);
        et1 += dot(ks.field_const, tx, ty, tz);
        et2 += dot(ks.field_sin, tx, ty, tz);
      }
    }
  }
  ks.ground_pass = 1;
}

void cmss(FillContext& fc, int j1, int j2, int im1, int im2, std::span<fill_complex> cm, int nrow, int mode) {
  const StructureTables& g = fc.geo;
  KernelState& ks = fc.ks;
  const int first = (im1 + 1) / 2, last = (im2 + 1) / 2;
  for (int i = first; i <= last; ++i) {
    const int k = g.patch_slot(i);
    const fill_real s = g.patch_normal_sign[k];
    const fill_real u1[3] = {s * g.patch_t1x[k], s * g.patch_t1y[k], s * g.patch_t1z[k]};
    const fill_real u2[3] = {s * g.patch_t2x[k], s * g.patch_t2y[k], s * g.patch_t2z[k]};
    const int e1 = 2 * i - 1 - im1 + 1;  // column of the odd equation
    const bool store1 = 2 * i - 1 >= im1, store2 = 2 * i <= im2;
    for (int j = j1; j <= j2; ++j) {
      const int r1 = 2 * (j - j1) + 1;
      set_patch_source(ks, g, j);
      hintg(ks, g.patch_x[k], g.patch_y[k], g.patch_z[k]);
      fill_complex g11 = -dot(ks.field_const, u2[0], u2[1], u2[2]);
      const fill_complex g12 = -dot(ks.field_sin, u2[0], u2[1], u2[2]);
      const fill_complex g21 = -dot(ks.field_const, u1[0], u1[1], u1[2]);
      fill_complex g22 = -dot(ks.field_sin, u1[0], u1[1], u1[2]);
      if (i == j) {
        g11 -= 0.5;
        g22 += 0.5;
      }
      if (store1) {
        element(cm, nrow, mode, r1, e1) = g11;
        element(cm, nrow, mode, r1 + 1, e1) = g12;
      }
      if (store2) {
        element(cm, nrow, mode, r1, e1 + 1) = g21;
        element(cm, nrow, mode, r1 + 1, e1 + 1) = g22;
      }
    }
  }
}

}  // namespace kel
