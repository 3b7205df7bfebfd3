# How well can any fit recover A_V from the recovery galaxies at their S/N?
# For each galaxy its noiseless model is rebuilt from its truth file (the
# components' masses times the base spectra, broadened by the true sigma,
# reddened by the starburst law), noise is drawn with the galaxy file's
# errors, and each noisy copy is fitted by non-negative least squares over
# all base spectra at the true sigma and velocity while A_V is scanned. The
# spread of the A_V found is what the noise alone allows; the program is not
# used.
#
#   /usr/bin/python3 tools/av_noise_floor.py build/testdata cal01_sn30,cal02_sn30,... 40
#   (galaxy names of build/testdata/recovery, survey_like too; draws per galaxy)
#
# With 0 draws each galaxy file's own fluxes are fitted once instead: what
# the best estimator of this kind makes of the very noise in the files the
# recovery table fits.
#
# Needs Debian's python3-scipy (and python3-astropy for survey_like).
import sys, numpy as np
from scipy.optimize import nnls
C = 299792.458
D = sys.argv[1]
gals = sys.argv[2].split(',')
ndraw = int(sys.argv[3])
def cal(l):
    x = 1e4 / l
    return np.where(l <= 6300, 2.659 * (-2.156 + 1.509 * x - 0.198 * x * x + 0.011 * x**3) + 4.05,
                    2.659 * (-1.857 + 1.04 * x) + 4.05) / 4.05
base = []
for line in open(D + '/base/base_list.txt').read().splitlines()[1:]:
    f = line.split()
    if len(f) >= 3: base.append((f[0], float(f[1]), float(f[2])))
raw = {b[0]: np.loadtxt(D + '/base/' + b[0]) for b in base}
ll = np.exp(np.arange(np.log(3000), np.log(9500), 1e-5))
def smooth(b, sig):
    fl = np.interp(ll, b[:, 0], b[:, 1])
    s = sig / C / 1e-5
    k = np.arange(-int(6 * s) - 1, int(6 * s) + 2); g = np.exp(-0.5 * (k / s)**2); g /= g.sum()
    return np.convolve(fl, g, 'same')
lines = [3727.4, 3869, 4101.7, 4340.5, 4861.3, 4958.9, 5006.8, 5875.7, 6300.3, 6548, 6562.8, 6583.5, 6716.4, 6730.8]
rng = np.random.default_rng(12345)
allmae = []
for g in gals:
    tr = {}; comps = []
    for line in open(D + '/recovery/' + g + '.truth.txt'):
        f = line.split()
        if not f or f[0].startswith('#'): continue
        if f[0] == 'component': comps.append((float(f[1]), float(f[2]), float(f[3])))
        else: tr[f[0]] = f[1]
    z = float(tr['redshift']); av = float(tr['A_V_stars']); sig = float(tr['sigma_star_kms'])
    if g == 'survey_like':
        from astropy.io import fits
        t = fits.open(D + '/recovery/survey_like.fits')[1].data
        iv = t['ivar'].astype(float)
        d = np.column_stack([10**t['loglam'].astype(float), t['flux'].astype(float),
                             np.where(iv > 0, 1 / np.sqrt(np.maximum(iv, 1e-300)), 0.0),
                             (t['and_mask'] != 0).astype(float)])
    else:
        d = np.loadtxt(D + '/recovery/' + g + '.txt')
    lr = d[:, 0] / (1 + z); err = d[:, 2]; flag = d[:, 3]
    ok = (flag == 0) & (err > 0) & (lr > 3010) & (lr < 9000)
    for c in lines: ok &= np.abs(lr - c) > 15
    lr = lr[ok]; err = err[ok]
    cols = np.array([np.interp(lr, ll, smooth(raw[b[0]], sig)) for b in base]).T
    cols /= cols.mean(axis=0)
    red = cal(lr) - cal(4020.)
    truth = np.zeros(len(lr))
    for age, Z, m in comps:
        b = next(x for x in base if abs(x[1] / age - 1) < 1e-3 and abs(x[2] / Z - 1) < 1e-3)
        truth += m * np.interp(lr, ll, smooth(raw[b[0]], sig))
    truth *= 10**(-0.4 * av * red)
    # the data's errors are those of the galaxy file (S/N 30 at the median flux)
    scale = np.median(d[ok, 1]) / np.median(truth); truth *= scale
    w = 1 / err
    grid = np.arange(av - 0.25, av + 0.2501, 0.01)
    F = [10**(-0.4 * a * red) for a in grid]
    est = []
    for k in range(max(ndraw, 1)):
        y = (d[ok, 1] if ndraw == 0 else truth + err * rng.standard_normal(len(lr))) * w
        chi = np.array([nnls(cols * (f * w)[:, None], y)[1]**2 for f in F])
        i = int(np.argmin(chi)); i = min(max(i, 1), len(grid) - 2)
        c0, c1, c2 = chi[i - 1], chi[i], chi[i + 1]
        den = c0 - 2 * c1 + c2
        a = grid[i] + (0.5 * 0.01 * (c0 - c2) / den if den > 0 else 0.0)
        est.append(a - av)
    est = np.array(est)
    mae = np.mean(np.abs(est)); allmae.append(mae)
    print("%-12s npts %5d  A_V true %.3f  bias %+.4f  rms %.4f  MAE %.4f" % (g, len(lr), av, est.mean(), est.std(), mae), flush=True)
print("mean of the galaxies' MAE: %.4f" % np.mean(allmae))
