"""Two detectors in plain numpy to measure the methods against.

- matched_filter: the waveform's normalised cross-correlation at 8 kHz.
- log_mel: normalised cross-correlation of log-mel spectrograms (40 bands, 25 ms
  windows every 10 ms) at 16 kHz.

Each returns candidates (start in seconds, score) for one pattern in one recording,
the local maxima of its score at least one pattern length apart; the benchmark then
chooses the threshold.
"""

import numpy as np


def correlate(x, p):
    """sum_t p[t] x[t + lag] for every lag at which p lies inside x."""
    size = 1 << (len(x) + len(p) - 1).bit_length()
    c = np.fft.irfft(np.fft.rfft(x, size) * np.conj(np.fft.rfft(p, size)), size)
    return c[: len(x) - len(p) + 1]


def sliding_sum(values, length):
    s = np.concatenate([[0.0], np.cumsum(values, dtype=np.float64)])
    return s[length:] - s[:-length]


def peaks(score, spacing, floor):
    """Greedy non-maximum suppression: the best score, then the best one further than
    `spacing` from every one taken, down to `floor`."""
    order = np.argsort(score)[::-1]
    taken, blocked = [], np.zeros(len(score), bool)
    for i in order:
        if score[i] < floor:
            break
        if blocked[i]:
            continue
        taken.append(i)
        blocked[max(0, i - spacing) : i + spacing + 1] = True
    return taken


def matched_filter(x8k, p8k, floor=0.05):
    p = p8k - p8k.mean()
    c = correlate(x8k, p)
    energy = sliding_sum(x8k.astype(np.float64) ** 2, len(p)) - sliding_sum(x8k, len(p)) ** 2 / len(
        p
    )
    ncc = c / np.sqrt(np.maximum(energy, 1e-20) * np.sum(p**2))
    return [(i / 8000, float(ncc[i])) for i in peaks(ncc, len(p), floor)]


def mel_filters(rate, size, bands, low=0.0, high=None):
    high = high or rate / 2
    mel = lambda f: 2595 * np.log10(1 + f / 700)
    edges = 700 * (10 ** (np.linspace(mel(low), mel(high), bands + 2) / 2595) - 1)
    freqs = np.arange(size // 2 + 1) * rate / size
    filters = np.zeros((bands, len(freqs)))
    for b in range(bands):
        lo, mid, hi = edges[b : b + 3]
        filters[b] = np.clip(
            np.minimum((freqs - lo) / (mid - lo), (hi - freqs) / (hi - mid)), 0, None
        )
    return filters


def log_mel_frames(x16k, hop=160, window=400, size=512, bands=40):
    frames = 1 + (len(x16k) - window) // hop
    index = np.arange(window)[None, :] + hop * np.arange(frames)[:, None]
    spectrum = np.abs(np.fft.rfft(x16k[index] * np.hamming(window), size)) ** 2
    return np.log(spectrum @ mel_filters(16000, size, bands).T + 1e-10)


def log_mel(x16k, p16k, floor=0.2):
    x, p = log_mel_frames(x16k), log_mel_frames(p16k)
    p = p - p.mean()
    length = len(p)
    numerator = sum(correlate(x[:, b], p[:, b]) for b in range(x.shape[1]))
    sums = sum(sliding_sum(x[:, b], length) for b in range(x.shape[1]))
    squares = sum(sliding_sum(x[:, b] ** 2, length) for b in range(x.shape[1]))
    energy = squares - sums**2 / (length * x.shape[1])
    ncc = numerator / np.sqrt(np.maximum(energy, 1e-20) * np.sum(p**2))
    return [(i * 160 / 16000, float(ncc[i])) for i in peaks(ncc, length, floor)]
