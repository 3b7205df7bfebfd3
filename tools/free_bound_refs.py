#!/usr/bin/python3
"""Reference photoionisation cross-sections of hydrogen, computed independently
of tools/free_bound_gen.cpp: the radial dipole integrals are integrated
numerically (scipy) from the analytic bound functions and the regular Coulomb
function, the latter integrated outward from its power-series start with the
analytic Coulomb normalisation C_l(eta). Run once by hand; its output,
tools/free_bound_refs.txt, is what `free_bound_gen --check` compares with.

Output lines: "ode n l kappa sigma" (sigma summed over l' = l +- 1, cm^2,
kappa^2 the photoelectron energy in Rydberg) and "closed 1 0 kappa sigma"
(the closed form of the 1s cross-section).

Usage: /usr/bin/python3 tools/free_bound_refs.py > tools/free_bound_refs.txt
"""
import math

import numpy as np
from scipy.integrate import solve_ivp, trapezoid
from scipy.special import gammaln, genlaguerre

ALPHA = 7.2973525693e-3
A0 = 5.29177210903e-9


def sigma_1s_closed(k):
    s0 = 2**9 * math.pi**2 * ALPHA * A0**2 / (3 * math.e**4)
    return s0 * (1 + k * k) ** -4 * math.exp(4 - 4 * math.atan(k) / k) / (1 - math.exp(-2 * math.pi / k))


def bound_P(n, l, r):
    """r R_nl(r), unit norm."""
    norm = math.sqrt((2 / n) ** 3 * math.exp(gammaln(n - l) - gammaln(n + l + 1)) / (2 * n))
    x = 2 * r / n
    return r * norm * x**l * np.exp(-r / n) * genlaguerre(n - l - 1, 2 * l + 1)(x)


def continuum_u(k, l, r):
    """Energy-normalised (per hartree) regular continuum function of an electron
    of wave number k in the field -1/r."""
    eta = -1.0 / k
    # ln |Gamma(l+1+i eta)|^2 = ln(pi |eta| / sinh(pi |eta|)) + sum ln(s^2 + eta^2)
    lng = math.log(math.pi * abs(eta)) - (math.pi * abs(eta) + math.log((1 - math.exp(-2 * math.pi * abs(eta))) / 2))
    for s in range(1, l + 1):
        lng += math.log(s * s + eta * eta)
    lnC = l * math.log(2) - math.pi * eta / 2 + 0.5 * lng - gammaln(2 * l + 2)
    C = math.exp(lnC)
    r0 = 1e-6
    rho = k * r0
    y0 = [C * rho ** (l + 1) * (1 + eta * rho / (l + 1)), C * (l + 1) * rho**l * k]

    def rhs(x, y):
        return [y[1], (l * (l + 1) / x**2 - 2 / x - k * k) * y[0]]

    sol = solve_ivp(rhs, (r0, r[-1]), y0, t_eval=r, rtol=1e-11, atol=1e-300, method="DOP853")
    return math.sqrt(2 / (math.pi * k)) * sol.y[0]


def sigma_ode(n, l, k):
    rmax = 60 * n * n + 200
    r = np.linspace(1e-6, rmax, 400001)
    P = bound_P(n, l, r)
    omega = (1 / n**2 + k * k) / 2
    total = 0.0
    for lp in (l - 1, l + 1):
        if lp < 0:
            continue
        D = trapezoid(P * r * continuum_u(k, lp, r), r)
        total += 4 * math.pi**2 / 3 * ALPHA * omega * max(l, lp) / (2 * l + 1) * D * D * A0 * A0
    return total


def main():
    for k in (0.05, 0.3, 1.0, 2.5):
        print("closed 1 0 %.2f %.10e" % (k, sigma_1s_closed(k)))
    for n in range(1, 6):
        for l in range(n):
            for k in (0.05, 0.3, 1.0, 2.5):
                print("ode %d %d %.2f %.10e" % (n, l, k, sigma_ode(n, l, k)))


if __name__ == "__main__":
    main()
