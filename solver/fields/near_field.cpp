/*
 * Computes near electric or magnetic fields of the wire and patch currents and tabulates them over
 * a rectangular or spherical grid. nefld and nhfld load one source at a time into the KernelState,
 * run its kernel, and add the results weighted by the currents. nfpat gathers grid points into
 * batches, which flush evaluates on one or several threads and then reports serially in grid
 * order. The kernel state is overwritten for every source, so a source must be set before its
 * kernel runs and no two threads may share a state.
 */
#include "solver/fields/near_field.hpp"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "shared/stop.hpp"
#include "shared/threads.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/matrix/fill.hpp"
#include "solver/matrix/hsfld.hpp"
#include "solver/matrix/kernel.hpp"
#include "solver/matrix/patch_kernel.hpp"
#include "solver/matrix/sommerfeld_ground.hpp"

namespace kel {
namespace {


// Radius of the wire the point lies in: the first segment whose volume
// (0.5001 of its length along the axis, 0.9 of its squared radius across)
// holds the point, else 0.
real observation_radius(const StructureTables& geo, real x, real y, real z) {
  for (int i = 1; i <= geo.n_seg; ++i) {
    const real dx = x - geo.seg_x[i], dy = y - geo.seg_y[i], dz = z - geo.seg_z[i];
    const real zp = dx * geo.seg_dir_x[i] + dy * geo.seg_dir_y[i] + dz * geo.seg_dir_z[i];
    if (std::abs(zp) > 0.5001f * geo.seg_length[i]) continue;
    const real b = geo.seg_radius[i];
    // Squared distance from the axis is the squared distance from the centre less zp squared. For
    // a radius of 0.01 the limit is 0.00009, so points within about 0.0095 of the axis count as
    // inside and points on the surface do not.
    if (dx * dx + dy * dy + dz * dz - zp * zp <= 0.9f * b * b) return b;
  }
  return 0.0f;
}

// Adds the field of one segment's currents to the running sum (kernel precision).
void accumulate(KernelState::Field& e, const KernelState& ks, complex a, complex b, complex c) {
  const fill_complex fa = a, fb = b, fc = c;
  for (int k = 0; k < 3; ++k) e[k] += ks.field_const[k] * fa + ks.field_sin[k] * fb + ks.field_cos[k] * fc;
}

// Surface current of patch j along its t1 and t2 (zero when the current
// vector does not reach the patch).
struct SurfaceComponents {
  fill_complex a, b;
};
SurfaceComponents surface_components(const NearFieldSource& src, int j) {
  const std::size_t k = 3 * static_cast<std::size_t>(j - 1);
  // All three components must be present: patch 2 uses entries 3 to 5, so a span of five entries
  // gives it zero current.
  if (k + 2 >= src.patch_currents.size()) return {};
  const StructureTables& g = src.geo;
  const int s = g.patch_slot(j);
  const fill_complex jx = src.patch_currents[k], jy = src.patch_currents[k + 1], jz = src.patch_currents[k + 2];
  return {jx * fill_real(g.patch_t1x[s]) + jy * fill_real(g.patch_t1y[s]) + jz * fill_real(g.patch_t1z[s]),
          jx * fill_real(g.patch_t2x[s]) + jy * fill_real(g.patch_t2y[s]) + jz * fill_real(g.patch_t2z[s])};
}

// For a patch, field_const and field_sin carry the fields of unit currents along t1 and t2;
// field_cos takes no part.
void accumulate_patch(KernelState::Field& e, const KernelState& ks, const SurfaceComponents& j) {
  for (int k = 0; k < 3; ++k) e[k] += ks.field_const[k] * j.a + ks.field_sin[k] * j.b;
}

FieldVector rounded(const KernelState::Field& e) { return {complex(e[0]), complex(e[1]), complex(e[2])}; }

}  // namespace

FieldVector nefld(NearFieldSource& src, real x, real y, real z) {
  const StructureTables& geo = src.geo;
  KernelState& ks = src.ks;
  KernelState::Field e{};
  // Found once per point and passed to the kernel for every segment, not just the one that holds
  // the point.
  const real ax = observation_radius(geo, x, y, z);
  for (int i = 1; i <= geo.n_seg; ++i) {
    set_source(ks, geo, i);
    efld(ks, x, y, z, ax, 1);
    accumulate(e, ks, src.cur.cur_a[i], src.cur.cur_b[i], src.cur.cur_c[i]);
  }
  for (int j = 1; j <= geo.n_patch; ++j) {
    set_patch_source(ks, geo, j);
    const SurfaceComponents c = surface_components(src, j);
    // unere handles one ground pass per call, so the image needs a second call with the same
    // surface current. The pass number has to be set before each call.
    for (int pass = 1; pass <= ks.ground.kind; ++pass) {
      ks.ground_pass = pass;
      unere(ks, x, y, z);
      accumulate_patch(e, ks, c);
    }
    // Back to the direct pass, so that the next use of this state does not start on the image.
    ks.ground_pass = 1;
  }
  return rounded(e);
}

// Follows nefld with the magnetic kernels, except that hintg is called once per patch and no
// ground pass is selected here.
FieldVector nhfld(NearFieldSource& src, real x, real y, real z) {
  const StructureTables& geo = src.geo;
  KernelState& ks = src.ks;
  KernelState::Field h{};
  const real ax = observation_radius(geo, x, y, z);
  for (int i = 1; i <= geo.n_seg; ++i) {
    set_source(ks, geo, i);
    hsfld(ks, x, y, z, ax);
    accumulate(h, ks, src.cur.cur_a[i], src.cur.cur_b[i], src.cur.cur_c[i]);
  }
  for (int j = 1; j <= geo.n_patch; ++j) {
    set_patch_source(ks, geo, j);
    hintg(ks, x, y, z);
    accumulate_patch(h, ks, surface_components(src, j));
  }
  return rounded(h);
}

void nfpat(const StructureTables& geo, const CurrentCoefficients& cur,
           std::span<const complex> patch_currents, const NearFieldRequest& ne,
           const PlotRequest& pl, KernelState& ks, real wavelength, Report& report, PlotFile& plot) {
  // A negative request means none is pending; not even a heading is printed.
  if (ne.near_request < 0) return;
  const bool magnetic = ne.near_kind == 1;
  if (!magnetic) {
    report.write(
        "(///,35X,'- - - NEAR ELECTRIC FIELDS - - -',//,12X,'- LOCATION  -',21X,'-  EX  -',15X,"
        "'-  EY  -',15X,'-  EZ  -',/,8X,'X',10X,'Y',10X,'Z',10X,'MAGNITUDE',3X,'PHASE',6X,"
        "'MAGNITUDE',3X,'PHASE',6X,'MAGNITUDE',3X,'PHASE',/,6X,'METERS',5X,'METERS',5X,"
        "'METERS',8X,'VOLTS/M',3X,'DEGREES',6X,'VOLTS/M',3X,'DEGREES',6X,'VOLTS/M',3X,"
        "'DEGREES')");
  } else {
    report.write(
        "(///,35X,'- - - NEAR MAGNETIC FIELDS - - -',//,12X,'- LOCATION  -',21X,'-  HX  -',15X,"
        "'-  HY  -',15X,'-  HZ  -',/,8X,'X',10X,'Y',10X,'Z',10X,'MAGNITUDE',3X,'PHASE',6X,"
        "'MAGNITUDE',3X,'PHASE',6X,'MAGNITUDE',3X,'PHASE',/,6X,'METERS',5X,'METERS',5X,"
        "'METERS',9X,'AMPS/M',3X,'DEGREES',7X,'AMPS/M',3X,'DEGREES',7X,'AMPS/M',3X,"
        "'DEGREES')");
  }

  NearFieldSource src{geo, cur, patch_currents, ks};
  // Step-size notes of the kernel integrations go to this report.
  const StepNotes saved_notes = ks.notes;
  // The caller's notes are put back on both ways out of this function: after the last point and
  // before the stop for a non-finite point.
  ks.notes.begin(&report);
  const bool spherical = ne.near_request == 1;
  const auto& n = ne.near_counts;
  const auto& start = ne.near_start;
  const auto& step = ne.near_step;

  // The points in the order of the table, in batches. On several threads
  // each has a kernel state of its own, the fields of a batch are computed
  // first and each point's notes held; then, point by point, its notes are
  // written and its line printed. A point whose computation failed is
  // computed again here, where it fails as on one thread.
  struct Point {
    // Grid indices serve the error message, x, y, z in metres the table and plot, and xw, yw, zw
    // in wavelengths the kernels.
    int k, j, i;
    real x, y, z, xw, yw, zw;
    bool finite;
  };
  // The kernel state only points to its Sommerfeld ground, so a copied state would still share
  // that object; each worker therefore owns a copy of it as well.
  struct Worker {
    KernelState ks;
    std::optional<SommerfeldGround> near_ground;
  };
  constexpr std::size_t batch_size = 1024;
  std::vector<Point> batch;
  batch.reserve(batch_size);
  std::vector<FieldVector> fields(batch_size);
  std::vector<StepNotes::Hold> holds(batch_size);
  std::vector<std::exception_ptr> failures(batch_size);
  std::vector<int> computed_by(batch_size);
  std::vector<Worker> crew;
  int last_worker = -1;  // that of the last point computed on the threads
  auto field_at = [magnetic](NearFieldSource& on, const Point& q) {
    return magnetic ? nhfld(on, q.xw, q.yw, q.zw) : nefld(on, q.xw, q.yw, q.zw);
  };

  auto flush = [&] {
    // Work is estimated as points times sources: 1024 points with 99 segments and no patches count
    // as 102400.
    const int threads =
        threads_for(static_cast<long long>(batch.size()) * (geo.n_seg + geo.n_patch + 1), 20000);
    const bool shared = threads > 1;
    if (shared) {
      // Workers last across batches and are added only when a batch asks for more threads than
      // before.
      while (crew.size() < static_cast<std::size_t>(threads)) {
        Worker& w = crew.emplace_back();
        w.ks = ks;
        w.ks.notes.report = nullptr;
        if (ks.near_ground != nullptr) w.near_ground = *ks.near_ground;
      }
      for (Worker& w : crew)
        if (w.near_ground) w.ks.near_ground = &*w.near_ground;  // the vector may have moved them
      // Each task writes only to element p of the shared vectors and to the worker of its own
      // thread t, so no locking is needed. Holds and failures are reset because the vectors are
      // reused by every batch.
      parallel_for(batch.size(), threads, 1, [&](std::size_t p, int t) {
        holds[p] = {};
        failures[p] = nullptr;
        computed_by[p] = t;
        // Left to the serial loop, which prints the rows before this point and then stops the run.
        if (!batch[p].finite) return;
        Worker& w = crew[static_cast<std::size_t>(t)];
        w.ks.notes.hold = &holds[p];
        NearFieldSource own{geo, cur, patch_currents, w.ks};
        try {
          fields[p] = field_at(own, batch[p]);
        } catch (...) {
          failures[p] = std::current_exception();
        }
        w.ks.notes.hold = nullptr;
      });
    }
    for (std::size_t p = 0; p < batch.size(); ++p) {
      const Point& q = batch[p];
      // A point beyond the range of the reals has no field to integrate.
      if (!q.finite) {
        ks.notes.end();
        ks.notes = saved_notes;
        report.write("(/, ' ERROR - NEAR FIELD POINT', 3I11, ' IS NOT A FINITE POINT')", {q.k, q.j, q.i});
        stop_run(" ERROR - NEAR FIELD POINT IS NOT A FINITE POINT");
      }
      // A failed point is evaluated on the caller's state, which reports its notes directly; its
      // held notes are not replayed, so none appear twice.
      if (!shared || failures[p]) {
        fields[p] = field_at(src, q);
      } else {
        ks.notes.replay(std::span(&holds[p], 1));
        last_worker = computed_by[p];
      }
      const FieldVector& f = fields[p];
      const real x = q.x, y = q.y, z = q.z;
      const real m[3] = {std::abs(f[0]), std::abs(f[1]), std::abs(f[2])};
      const real ph[3] = {cang(f[0]), cang(f[1]), cang(f[2])};
      report.write("(2X,3(2X,F9.4),1X,3(3X,1P,E11.4,2X,0P,F7.2))",
                   {x, y, z, m[0], ph[0], m[1], ph[1], m[2], ph[2]});

      // Plot records need plot kind 2 and a format of 1 or 2; otherwise the table line is all this
      // point produces.
      if (pl.plot_kind != 2 || (pl.plot_opt2 != 1 && pl.plot_opt2 != 2)) continue;
      // The abscissa is a Cartesian coordinate in metres even on a spherical grid, since q already
      // holds converted values.
      const real abscissa = pl.plot_opt4 == 2 ? y : pl.plot_opt4 == 3 ? z : x;
      // Magnitude and phase (plot_opt2 = 2) or real and imaginary part of
      // one component, or of all three (plot_opt3 = 4).
      const bool polar = pl.plot_opt2 == 2;
      auto first = [&](std::size_t c) { return polar ? m[c] : f[c].real(); };
      auto second = [&](std::size_t c) { return polar ? ph[c] : f[c].imag(); };
      const int comp = pl.plot_opt3;
      // Components are numbered from 1 in the request and from 0 in the arrays. A value outside 1
      // to 4 writes no record.
      if (comp >= 1 && comp <= 3) plot.record({abscissa, first(std::size_t(comp - 1)), second(std::size_t(comp - 1))});
      if (comp == 4)
        plot.record({abscissa, first(0), second(0), first(1), second(1), first(2), second(2)});
    }
    if (!shared) last_worker = -1;
    batch.clear();
  };

  // Starts one step early because each pass adds the step first: start 0, step 0.5 and count 3
  // give 0, 0.5 and 1. The third coordinate varies slowest and the first fastest.
  real c3 = start[2] - step[2];
  for (int i = 1; i <= n[2]; ++i) {
    c3 += step[2];
    real cth = 0, sth = 0;
    if (spherical) {
      cth = std::cos(c3 * deg_to_rad);
      sth = std::sin(c3 * deg_to_rad);
    }
    real c2 = start[1] - step[1];
    for (int j = 1; j <= n[1]; ++j) {
      c2 += step[1];
      real cph = 0, sph = 0;
      if (spherical) {
        cph = std::cos(c2 * deg_to_rad);
        sph = std::sin(c2 * deg_to_rad);
      }
      real c1 = start[0] - step[0];
      for (int k = 1; k <= n[0]; ++k) {
        c1 += step[0];
        real x = c1, y = c2, z = c3;
        if (spherical) {
          // c1 is the radius, c2 the azimuth and c3 the angle from the z axis, in degrees: 2, 90,
          // 90 gives a point at y = 2 with x and z practically zero.
          x = c1 * sth * cph;
          y = c1 * sth * sph;
          z = c1 * cth;
        }
        const real xw = x / wavelength, yw = y / wavelength, zw = z / wavelength;
        // Tested after the division, which can itself overflow or meet a zero wavelength.
        const bool finite = std::isfinite(xw) && std::isfinite(yw) && std::isfinite(zw);
        batch.push_back({k, j, i, x, y, z, xw, yw, zw, finite});
        // The result vectors hold batch_size elements indexed by position in the batch, so it must
        // be emptied before another point is added.
        if (batch.size() == batch_size) flush();
      }
    }
  }
  // Handles the points after the last full batch; without it a grid of fewer than 1024 points
  // would print no rows.
  flush();
  // the kernel state as the last point's field left it
  if (last_worker >= 0) {
    const Worker& w = crew[static_cast<std::size_t>(last_worker)];
    const StepNotes notes = ks.notes;
    // Assigning the worker's state would leave ks pointing into crew, which is destroyed on
    // return. The caller's pointer is therefore kept and the ground's contents are copied through
    // it; the caller's notes are kept in the same way.
    SommerfeldGround* const near_ground = ks.near_ground;
    ks = w.ks;
    ks.notes = notes;
    ks.near_ground = near_ground;
    if (near_ground != nullptr) *near_ground = *w.near_ground;
  }
  ks.notes.end();
  ks.notes = saved_notes;
}

}  // namespace kel
