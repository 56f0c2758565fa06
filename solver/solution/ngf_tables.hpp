// The structure tables and the numerical Green's function file: what a WG
// pass saves of the tables, how a GF card puts them back, and the report
// lines of both.
#pragma once

#include "shared/format.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/solution/ngf_file.hpp"

namespace kel {

// Counts, segments and patches of the tables (in wavelengths, as during a
// pass) into the file content.
void tables_to_ngf(const StructureTables& g, NgfFile& f);

// The file's structure as the start of a new structure: counts (the file's
// elements become the old ones, new elements follow them), segments back in
// end-point form in metres with radii in metres, patch centres in metres
// and areas in square metres, the wavelength being the file's.
void ngf_to_tables(const NgfFile& f, StructureTables& g);

// The framed summary of a file just read.
void print_ngf_summary(Report& r, const NgfFile& f);

// The table of segment ends (metres) of the old segments, from the tables
// in end-point form.
void print_ngf_segment_ends(Report& r, const StructureTables& g, int n_seg);

// The line of a file just written.
void print_ngf_written(Report& r, int IMAT);

}  // namespace kel
