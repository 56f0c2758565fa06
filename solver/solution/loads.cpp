/*
 * Turns the stored load cards into one series impedance per segment, in ohms per wavelength, and
 * prints a table line for each card. For each card load first settles a segment range, then
 * load_impedance converts the card's values for each selected segment's length and radius, going
 * through zint when the card gives a wire conductivity. Results accumulate in seg_load_impedance,
 * so the entries are cleared before the first card and copied to the other symmetry cells only
 * after the last. Lengths and radii must already be in wavelengths, with the wavelength itself in
 * metres.
 */
#include "solver/solution/loads.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "shared/stop.hpp"
#include "solver/geometry/connect.hpp"

namespace kel {

namespace {

// Horner evaluation (c1 first) of the complex polynomials of the
// asymptotic Kelvin-function ratio, at a real argument.
complex horner(const std::array<complex, 7>& c, real d) {
  complex s = c[0];
  // The last entry is the constant term, so d = 0 would give c[6]. zint passes both 8/x and -8/x,
  // which lets one coefficient table serve the growing and the decaying exponential.
  for (int k = 1; k < 7; ++k) s = s * d + c[k];
  return s;
}

// Exponent correction T(d) and amplitude P(d) of the large-argument form.
constexpr std::array<complex, 7> zint_t{{{6.0e-7f, 1.9e-6f},
                                         {-3.4e-6f, 5.1e-6f},
                                         {-2.52e-5f, 0.0f},
                                         {-9.06e-5f, -9.01e-5f},
                                         {0.0f, -9.765e-4f},
                                         {0.0110486f, -0.0110485f},
                                         {0.0f, -0.3926991f}}};
constexpr std::array<complex, 7> zint_p{{{1.6e-6f, -3.2e-6f},
                                         {1.17e-5f, -2.4e-6f},
                                         {3.46e-5f, 3.38e-5f},
                                         {5.0e-7f, 2.452e-4f},
                                         {-1.3813e-3f, 1.3811e-3f},
                                         {-0.0625001f, -1.0e-7f},
                                         {0.7071068f, 0.7071068f}}};

// Load types: table texts (24 characters) by type 0 .. 5.
constexpr std::array<std::string_view, 6> load_text{
    " SERIES", " PARALLEL", " SERIES (PER METER)", " PARALLEL (PER METER)",
    " FIXED IMPEDANCE", "  WIRE"};

}  // namespace

complex zint(real sl, real a) {
  // x = radius [m] * sqrt(omega mu0 sigma); 2368.705 = 2 pi mu0 c
  const real x = a * std::sqrt(2368.705f * sl);
  complex br;
  if (x > 110.0f) {
    // surface-impedance limit: (1 - j) / sqrt(2)
    br = complex(0.70710677f, -0.70710677f);
  } else if (x > 8.0f) {
    // asymptotic form
    constexpr complex cn(0.70710677f, 0.70710677f);  // (1 + j) / sqrt(2)
    constexpr real two_pi_z = 6.2831855f;
    constexpr real pi_z = 3.1415925f;
    const real d = 8.0f / x;
    // f carries the growing exponential and g below the decaying one. At x = 110 the magnitude of
    // the exponential is about 6e33, still within single-precision range.
    const complex f = std::exp(x * cn + horner(zint_t, d)) / std::sqrt(two_pi_z * x);
    const complex g = std::sqrt(1.5707963f / x) * std::exp(-x * cn + horner(zint_t, -d));
    const complex y = complex(0, 1) * g / pi_z;
    // For large x the y terms vanish and br tends to 1 / P(0) = (1 - j) / sqrt(2), the constant of
    // the branch above 110, so the two forms join there.
    br = (f + y) / (f * horner(zint_p, d) - y * horner(zint_p, -d));
  } else {
    // polynomial series in (x/8)^4
    const real t = x / 8.0f;
    const real u = t * t;
    const real v = u * u;
    const real ber =
        ((((((-9.01e-6f * v + 0.00122552f) * v - 0.08349609f) * v + 2.641914f) * v - 32.363457f) *
              v +
          113.77778f) *
             v -
         64.0f) *
            v +
        1.0f;
    const real bei =
        ((((((1.1346e-4f * v - 0.01103667f) * v + 0.5218561f) * v - 10.567658f) * v + 72.81778f) *
              v -
          113.77778f) *
             v +
         16.0f) *
        u;
    const real berp =
        ((((((-3.94e-6f * v + 4.5957e-4f) * v - 0.02609253f) * v + 0.6604785f) * v - 6.068148f) *
              v +
          14.222222f) *
             v -
         4.0f) *
        u * x;
    const real beip =
        ((((((4.609e-5f * v - 0.00379386f) * v + 0.14677204f) * v - 2.311675f) * v + 11.377778f) *
              v -
          10.666667f) *
             v +
         0.5f) *
        x;
    // For small x the series reduce to ber = 1 and beip = x / 2, so br is about -2j / x and the
    // function returns 1 / (pi a^2 sl), the direct-current resistance of the wire per wavelength.
    // Zero conductivity makes x zero and the result non-finite; load reports that through its
    // return value.
    br = complex(ber, bei) / complex(berp, beip);
  }
  // 60 = mu0 c / (2 pi)
  return complex(0, 1) * std::sqrt(60.0f / sl) * br / a;
}

void prnt(int in1, int in2, int in3, real f1, real f2, real f3, real f4, real f5, real f6,
          std::string_view text, Report& report) {
  // The layout follows which fields are blank: it is assembled per line.
  std::string layout = "(/, 3X, ";
  // Three integers, six reals and the text make ten values at most. nv advances only where a value
  // descriptor is added to the layout, which keeps descriptors and values paired.
  std::array<FmtArg, 10> values{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t nv = 0;
  if (in1 == 0 && in2 == 0 && in3 == 0) {
    layout += "' ALL', 10X, ";
  } else {
    for (int in : {in1, in2, in3}) {
      if (in != 0) {
        layout += "I5, ";
        values[nv++] = in;
      } else {
        // A blank keeps the width of the I5 field, as 13X does for E13.4 below, so the later
        // columns stay aligned.
        layout += "5X, ";
      }
    }
  }
  layout += "3X, ";
  for (real f : {f1, f2, f3, f4, f5, f6}) {
    if (std::fabs(f) >= 1.0e-20f) {
      layout += "E13.4, ";
      values[nv++] = f;
    } else {
      layout += "13X, ";
    }
  }
  layout += "3X, A24)";
  std::string padded(text);
  padded.resize(24, ' ');
  values[nv++] = padded;
  report.write(layout, std::span<const FmtArg>(values.data(), nv));
}

// The result is the segment's impedance divided by d. A series resistance of 50 ohms on a segment
// of 0.05 wavelengths gives 50 / 0.05 = 1000. The parallel cases build the admittance times d
// instead and invert it, here 0.05 / 50 = 0.001, again 1000. An element below 1.0E-20 counts as
// absent, not as a short or open circuit.
complex load_impedance(int type, real r, real l, real c, real d, real radius, real lam) {
  // j 2 pi c with c = 299.8E6 m/s: j omega = tpcj / wavelength
  const complex tpcj(0.0f, 1.883698944e9f);
  complex z;
  switch (type) {
    case 1: {  // parallel R-L-C
      // Capacitance needs no zero test here, since a zero adds nothing to the sum. With all three
      // elements zero y is zero and the inverse is not finite.
      complex y = tpcj * d * c / lam;
      if (std::fabs(l) > 1.0e-20f) y = y + d * lam / (tpcj * l);
      if (std::fabs(r) > 1.0e-20f) y = y + d / r;
      z = complex(1, 0) / y;
      break;
    }
    case 2:  // series R-L-C per metre
      // The wavelength cancels in the inductive term: (tpcj / lam) * l per metre, times lam metres
      // per wavelength.
      z = r * lam + tpcj * l;
      // The segment's capacitance is c * d * lam, and dividing its impedance by d brings in the
      // second factor d.
      if (std::fabs(c) > 1.0e-20f) z = z + complex(1, 0) / (tpcj * (d * d) * c);
      break;
    case 3: {  // parallel R-L-C per metre
      complex y = tpcj * (d * d) * c;
      if (std::fabs(l) > 1.0e-20f) y = y + complex(1, 0) / (tpcj * l);
      if (std::fabs(r) > 1.0e-20f) y = y + complex(1, 0) / (r * lam);
      z = complex(1, 0) / y;
      break;
    }
    case 4:  // fixed impedance
      // l is a reactance in ohms here, so it does not scale with frequency.
      z = complex(r, l) / d;
      break;
    case 5:  // finitely conducting wire
      z = zint(r * lam, radius);
      break;
    default:  // series R-L-C (type 0 and every negative type)
      z = r / d + (tpcj * l) / (lam * d);
      if (std::fabs(c) > 1.0e-20f) z = z + lam / (tpcj * d * c);
      break;
  }
  return z;
}

int load(const LoadCards& cards, const StructureTables& geo, real wavelength, SegmentLoads& loads,
          Report& report) {
  const real lam = wavelength;
  auto& zarray = loads.seg_load_impedance;

  report.write(
      "(//, 7X, 'LOCATION', 10X, 'RESISTANCE', 3X, 'INDUCTANCE', 2X, 'CAPACITANCE', 7X, "
      "'IMPEDANCE (OHMS)', 5X, 'CONDUCTIVITY', 4X, 'TYPE', /, 4X, 'ITAG', ' FROM THRU', 10X, "
      "'OHMS', 8X, 'HENRYS', 7X, 'FARADS', 8X, 'REAL', 6X, 'IMAGINARY', 4X, 'MHOS/METER')");

  // Segments are numbered from 1 and entry 0 is not used for one, hence the size less one.
  const int n_seg = std::min(geo.n_seg, static_cast<int>(zarray.size()) - 1);
  // Entries below first_new_seg keep their values.
  for (int i = std::max(geo.first_new_seg, 1); i <= n_seg; ++i) zarray[i] = complex(0, 0);
  bool loaded_twice = false;
  int nonfinite_card = -1;

  const int n_cards = std::min(cards.load_count, LoadCards::max_loads);
  for (int card = 0; card < n_cards; ++card) {
    const int type = cards.load_kind[card];
    const int tag = cards.load_tag[card];
    const int from = cards.load_seg_from[card];
    const int to = cards.load_seg_to[card];
    const real r = cards.load_p1[card], l = cards.load_p2[card], c = cards.load_p3[card];

    if (type > 5) {
      report.write("(/, 10X, 'IMPROPER LOAD TYPE CHOOSEN, REQUESTED TYPE IS', I3)", {type});
      stop_run();
    }

    // segment range: the new segments, or an absolute range for tag 0
    int first = geo.first_new_seg;
    // Tagged cards keep this range, so their from and to count only matching segments from
    // first_new_seg on.
    int last = n_seg;
    if (tag == 0 && (from != 0 || to != 0)) {
      first = from;
      last = to;
      if (first <= geo.n_seg_ngf) {
        report.write("(' ERROR - LOADING MAY NOT BE ADDED TO SEGMENTS IN N.G.F. SECTION')");
        stop_run();
      }
    }
    // only segments that exist can be loaded
    first = std::max(first, 1);
    // A range of 1 to 1000 on a structure of 40 segments therefore loads 1 to 40.
    last = std::min(last, n_seg);

    // With a tag, from and to count the segments of the tag in table order
    // (0: all of them); without one the range above holds the segments.
    SegmentSelection sel{tag};
    if (tag != 0 && from != 0) sel = {tag, from, to};
    for (int i = first; i <= last; ++i) {
      if (!sel.take(geo.ITAG[i])) continue;

      const complex z = load_impedance(type, r, l, c, geo.seg_length[i], geo.seg_radius[i], lam);

      // Tested before the addition, so it sees only what earlier cards left. An earlier load of
      // zero impedance does not count.
      if (std::fabs(zarray[i].real()) + std::fabs(zarray[i].imag()) > 1.0e-20f) loaded_twice = true;
      zarray[i] = zarray[i] + z;
      // Tests the card's own z, not the sum, so the index names the card that produced the value.
      // The loop continues, and the value stays in the array for the caller to act on.
      if (nonfinite_card < 0 && !(std::isfinite(z.real()) && std::isfinite(z.imag()))) nonfinite_card = card;
    }

    if (sel.count == 0) {
      report.write("(/, 10X, 'LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG =', I5)", {tag});
      stop_run();
    }

    // Negative types print as series, matching the default case of load_impedance; types above 5
    // have already stopped the run.
    const std::string_view text = load_text[std::max(type, 0)];
    if (type == 4)
      prnt(tag, from, to, 0, 0, 0, r, l, 0, text, report);
    else if (type == 5)
      prnt(tag, from, to, 0, 0, 0, 0, 0, r, text, report);
    else
      prnt(tag, from, to, r, l, c, 0, 0, 0, text, report);
  }

  if (loaded_twice)
    report.write(
        "(/, 10X, 'NOTE, SOME OF THE ABOVE SEGMENTS HAVE BEEN LOADED TWICE - IMPEDANCES ADDED')");

  // symmetric structure: every cell carries the loads of the first cell
  if (2 * geo.n_patch_ngf + geo.n_seg_ngf == 0 && geo.n_seg_cell > 0) {
    // With 40 segments and cells of 10 there are 4 cells, and entry 3 is copied to 13, 23 and 33.
    // This replaces whatever a card put on those segments.
    const int cells = n_seg / geo.n_seg_cell;
    for (int i = 1; i <= geo.n_seg_cell; ++i)
      for (int m = 2; m <= cells; ++m) zarray[i + (m - 1) * geo.n_seg_cell] = zarray[i];
  }
  return nonfinite_card;
}

}  // namespace kel
