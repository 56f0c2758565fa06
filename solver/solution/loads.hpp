// Impedance loading of wire segments (LD cards) and the internal impedance
// of a finitely conducting round wire.
#pragma once

#include <array>
#include <string_view>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/segment_loads.hpp"

namespace kel {

// The LD cards of a program-card section: integer fields 1-4 and real
// fields 1-3 of each card, in card order.
struct LoadCards {
  static constexpr int max_loads = 30;
  int load_count = 0;
  std::array<int, max_loads> load_kind{}, load_tag{}, load_seg_from{}, load_seg_to{};
  std::array<real, max_loads> load_p1{}, load_p2{}, load_p3{};
  std::array<int, max_loads> load_card_number{};  // data card number of each load card
  int ngf_loaded = 0;  // load cards that came with a numerical Green's function file
};

// zint - internal impedance of a round wire per wavelength of length
// (ohms per wavelength), from the ratio of Kelvin functions
// (ber x + j bei x) / (ber' x + j bei' x), x = radius * sqrt(omega mu0 sigma):
// polynomial series for x <= 8, asymptotic form up to 110, the
// surface-impedance limit beyond.
// sl: conductivity times wavelength (sigma * lambda, S); a: radius in
// wavelengths.
complex zint(real sl, real a);

// prnt - one line of the loading table: three integers (all zero prints
// " ALL"; a zero integer otherwise leaves its field blank), six reals
// (blank below 1.0E-20 in magnitude) and the 24-character type text.
void prnt(int in1, int in2, int in3, real f1, real f2, real f3, real f4, real f5, real f6,
          std::string_view text, Report& report);

// Impedance of a load of LD type `type` (0 series, 1 parallel R-L-C; 2, 3
// the same per metre; 4 fixed impedance r + j l; 5 wire of conductivity r)
// on a segment of length d and radius `radius` (wavelengths), divided by
// the segment length in wavelengths (ohms per wavelength). r, l, c in
// ohms, henrys, farads; lam is the wavelength in metres. A negative type
// reads as 0.
complex load_impedance(int type, real r, real l, real c, real d, real radius, real lam);

// load - turns the stored LD cards (load_count entries) into
// loads.seg_load_impedance for segments first_new_seg .. n_seg and prints
// the loading table. geo: segment lengths and radii in wavelengths;
// wavelength in metres. A symmetric structure gets the first cell's values
// on every cell. Stops the run on an improper load type, a load on the
// numerical Green's function section, or a card that loads no segment.
// Returns the index (from 0) of the first card whose impedance on some
// segment is not finite, -1 when every impedance is.
int load(const LoadCards& cards, const StructureTables& geo, real wavelength, SegmentLoads& loads,
          Report& report);

}  // namespace kel
