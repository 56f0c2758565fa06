// Ground-wave field of an elementary current element over a lossy ground:
// the direct ray, the ray reflected at the ground and the surface wave, the
// last through the attenuation function fbar of the numerical distance.
//
// Units: wavelengths (wave number 2*pi), time convention exp(+j*omega*t).
// Evaluated in the precision of T: float for the ground-wave field table,
// double for the near-ground kernel of the matrix fill.
#pragma once

#include <complex>

namespace kel {

// Ray geometry and ground of one evaluation, set by the caller.
template <class T>
struct GroundWaveState {
  std::complex<T> u{1, 0};   // normalised surface impedance 1/sqrt(eps)
  std::complex<T> u2{1, 0};  // u^2
  std::complex<T> xx1{};     // exp(-j 2 pi r1) of the direct ray; 0 switches it off
  std::complex<T> xx2{};     // exp(-j 2 pi r2) of the reflected ray
  T r1 = 1;                  // length of the direct ray (not 0)
  T r2 = 1;                  // length of the reflected ray, from the source image (not 0)
  T zmh = 1;                 // height difference along the direct ray
  T zph = 0;                 // height of the field point above the source image
};

// Field components: radial and vertical field of a vertical element (erv,
// ezv); radial, vertical and azimuthal field of a horizontal element (erh,
// ezh, eph), before the callers' factors of the element's direction.
template <class T>
struct GroundWaveFields {
  std::complex<T> erv, ezv, erh, ezh, eph;
};

// gwave: the five components for the rays of `gw`.
template <class T>
GroundWaveFields<T> gwave(const GroundWaveState<T>& gw);

// fbar: attenuation function 1 - j sqrt(pi p) exp(-p) erfc(j sqrt(p)) of the
// complex numerical distance p; power series for |j sqrt(p)| <= 3, six terms
// of the asymptotic series beyond.
template <class T>
std::complex<T> fbar(std::complex<T> p);

extern template GroundWaveFields<float> gwave(const GroundWaveState<float>&);
extern template GroundWaveFields<double> gwave(const GroundWaveState<double>&);
extern template std::complex<float> fbar(std::complex<float>);
extern template std::complex<double> fbar(std::complex<double>);

}  // namespace kel
