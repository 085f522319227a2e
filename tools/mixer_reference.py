#!/usr/bin/env python3
"""Reference model of the audio engine's 14-bit fixed-point mixer (16384 = 1.0), written from
the mixing formulas: resampling by linear interpolation, distance models, cone, constant-power
pan, Doppler, the gain ramps of a voice's first 3 ms and the fade when its data runs out, the
saturation to 16 bits, and the output driver's conversion to the device's rate.

    mixer_reference.py SCENARIO.json OUT.raw

The scenario (JSON):
  "listener": {"position": [x,y,z], "velocity": [...], "orientation": [fx,fy,fz,ux,uy,uz]},
  "distanceModel": 2, "doppler": 1.0, "speedOfSound": 343.3,
  "voices": [{"channels": 1, "rate": 32000, "data": "file.raw" (interleaved int16),
              "buffers": [[first frame, frames], ...] (default: the whole file as one buffer),
              "gain": 1.0, "pitch": 1.0, "params": {"position": [...], "velocity": [...],
              "direction": [...], "relative": 0, "maxDistance": ..., "referenceDistance": ...,
              "rolloff": ..., "coneInner": ..., "coneOuter": ..., "coneOuterGain": ...}}],
  "program": [["mix", frames] | ["play"|"pause"|"stop", voice index], ...]
  "conversion": {"deviceRate": R, "block": B, "frames": N}  (optional: the program's mixes are
       then the driver's blocks of B frames, and N device frames are written)
  "emitters": [{"voice": index, "group": 0..31}]  (optional: the engine's emitters over the
       voices, with their fades, group and master gains; the program then also takes
       ["update", dt], ["eplay"|"epause"|"eresume"|"estop", emitter, fade seconds],
       ["egain", emitter, gain, fade], ["group", mask, gain, fade], ["master", gain, fade] and
       ["position", emitter, [x,y,z]]; voices of emitters start paused and wait for "eplay")
Writes the interleaved int16 stereo output.
"""
import json
import math
import sys

import numpy as np

Q = 16384
RATE = 32000


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def f32(x):
    return float(np.float32(x))


def q14(x):
    """Float to Q14, truncating; model poles held at 2."""
    if not x > 0:
        return 0
    return int(min(x, 2.0) * Q)


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def norm(a):
    return math.sqrt(dot(a, a))


class Listener:
    def __init__(self, s):
        lst = s.get("listener", {})
        self.position = [f32(v) for v in lst.get("position", [0, 0, 0])]
        self.velocity = [f32(v) for v in lst.get("velocity", [0, 0, 0])]
        self.orientation = [f32(v) for v in lst.get("orientation", [0, 0, -1, 0, 1, 0])]
        self.model = s.get("distanceModel", 2)
        self.doppler = f32(s.get("doppler", 1.0))
        c = f32(s.get("speedOfSound", 343.3))
        self.speed = f32(c / self.doppler) if self.doppler > 0 else c


class Voice:
    def __init__(self, desc):
        self.channels = desc["channels"]
        self.rate = desc["rate"]
        data = np.fromfile(desc["data"], dtype="<i2").astype(np.int64)
        frames = len(data) // self.channels
        data = data[: frames * self.channels].reshape(frames, self.channels)
        spans = desc.get("buffers", [[0, frames]])
        # The queued data as one run of frames; buffer edges do not change what is heard.
        self.x = np.concatenate([data[a : a + n] for a, n in spans]) if spans else np.zeros((0, self.channels), np.int64)
        self.pos = 0        # frames played
        self.frac = 0
        g = f32(desc.get("gain", 1.0))
        self.gain = Q if g > 1 else (0 if g < 0 else int(g * Q))
        p = f32(desc.get("pitch", 1.0))
        self.pitch = 2 * Q if p > 2 else (1 if p <= 0 else int(p * Q))
        self.base = (self.rate * Q) // RATE
        self.ramp_len = int(self.rate * 0.003)
        prm = desc.get("params", {})
        self.position = [f32(v) for v in prm.get("position", [0, 0, 0])]
        self.velocity = [f32(v) for v in prm.get("velocity", [0, 0, 0])]
        self.direction = [f32(v) for v in prm.get("direction", [0, 0, 0])]
        self.relative = prm.get("relative", 0) != 0
        self.maxd = f32(prm.get("maxDistance", 3.40282347e38))
        self.refd = f32(prm.get("referenceDistance", 1.0))
        self.rolloff = f32(prm.get("rolloff", 1.0))
        self.inner = f32(prm.get("coneInner", 360.0))
        self.outer = f32(prm.get("coneOuter", 360.0))
        self.outer_gain = f32(prm.get("coneOuterGain", 0.0))
        self.playing = False
        self.started = False
        self.prev = (0, 0)

    def to_listener(self, L):
        return [(0.0 if self.relative else L.position[i]) - self.position[i] for i in range(3)]

    def distance(self, L):
        d = norm(self.to_listener(L))
        r, m, rho = self.refd, self.maxd, self.rolloff
        if L.model in (2, 4, 6):
            d = r if d < r else (m if d > m else d)
        if L.model in (1, 2):
            den = r + rho * (d - r)
            return q14(1.0 if den <= 0 else r / den)
        if L.model in (3, 4):
            return q14(1.0 if m - r <= 0 else max(0.0, 1.0 - rho * (d - r) / (m - r)))
        if L.model in (5, 6):
            return q14(1.0 if rho <= 0 or r <= 0 else (d / r) ** (-rho))
        return Q

    def cone(self, L):
        if self.inner >= 360.0 or norm(self.direction) == 0.0:
            return Q
        v = self.to_listener(L)
        lengths = norm(v) * norm(self.direction)
        theta = 0.0
        if lengths > 0:
            dp = dot(v, self.direction)
            theta = math.acos(min(1.0, abs(dp) / lengths)) * 180.0 / math.pi
            if dp < 0:
                theta = 180.0 - theta
        hi, ho = self.inner / 2.0, self.outer / 2.0
        if theta <= hi:
            return q14(1.0)
        if theta < ho:
            den = ho - hi
            return q14(1.0 if den <= 0 else ((ho - theta) + (theta - hi) * self.outer_gain) / den)
        return q14(self.outer_gain)

    def pan(self, L):
        f, u = L.orientation[:3], L.orientation[3:]
        right = [f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]]
        p = 0.0
        if not self.relative:
            v = sub(self.position, L.position)
            if norm(v) > 0 and norm(right) > 0:
                p = dot(v, right) / (norm(v) * norm(right))
        elif norm(self.position) > 0:
            p = self.position[0] / norm(self.position)
        p = max(-1.0, min(1.0, p))
        a = math.sqrt(0.5 * p + 0.5)
        return int(math.sqrt(max(0.0, 1.0 - a * a)) * Q), int(a * Q)

    def doppler(self, L):
        if L.doppler <= 0:
            return Q
        v = self.to_listener(L)
        vs = dot(v, self.velocity)
        vl = 0.0 if self.relative else dot(v, L.velocity)
        big = norm(v) * L.speed
        if big - vs <= 0:
            return Q
        vl = min(vl, big)
        return int(max(0.001, min(2.9, 1.0 + (vs - vl) / (big - vs))) * Q)

    def mix(self, acc, frames, L):
        left_over = len(self.x) - self.pos
        if not self.playing or left_over <= 0:
            return
        dop = self.doppler(L) if self.channels == 1 else Q
        step = max(1, (((self.pitch * self.base) >> 14) * dop) >> 14)
        if self.channels == 1:
            g = (self.cone(L) * ((self.distance(L) * self.gain) >> 14)) >> 14
            pl, pr = self.pan(L)
            gains = ((g * pl) >> 14, (g * pr) >> 14)
        else:
            gains = (self.gain, self.gain)
        if not self.started:
            self.prev, self.started = gains, True
        if step == Q:
            if self.frac:
                self.pos, self.frac = self.pos + 1, 0
                left_over -= 1
            out = min(frames, left_over)
            src = self.x[self.pos : self.pos + out]
            consumed, frac_after = out, 0
            if out <= 0:
                return
        else:
            n = min(((frames * step) >> 14) + 3, left_over)
            xs = np.concatenate([self.x[self.pos : self.pos + n], self.x[self.pos + n - 1 : self.pos + n]])
            p = self.frac + np.arange(frames, dtype=np.int64) * step
            p = p[(p >> 14) < n]
            out = len(p)
            i, f = p >> 14, p & (Q - 1)
            a, b = xs[i], xs[i + 1]
            src = a + ((f[:, None] * (b - a)) >> 14)
            end = self.frac + out * step
            consumed, frac_after = min(end >> 14, left_over), end & (Q - 1)
        fade = min(self.ramp_len, out) if out < frames else 0
        ramp = min(self.ramp_len, frames, out - fade)
        if self.prev == gains:
            ramp = 0
        for c in range(2):
            gk = np.full(out, gains[c], dtype=np.int64)
            for k in range(ramp):
                gk[k] = self.prev[c] + tdiv((gains[c] - self.prev[c]) * (k + 1), ramp)
            for j in range(fade):
                gk[out - fade + j] = tdiv(gains[c] * (fade - 1 - j), fade)
            s = src[:, min(c, self.channels - 1)]
            acc[:out, c] += (s * gk) >> 14
        self.prev = gains
        self.pos += consumed
        self.frac = frac_after

    def pause(self):
        if self.playing:
            self.playing = False
            self.prev = (0, 0)

    def stop(self):
        self.playing = False
        self.pos = len(self.x)
        self.prev = (0, 0)


F = np.float32


class Fade:
    """A fade in the engine's float arithmetic."""

    def __init__(self):
        self.start, self.target, self.elapsed, self.duration, self.done = F(0), F(1), F(0), F(0), False

    def value(self):
        if self.elapsed < self.duration:
            if self.duration > 0:
                return F(self.start + (self.target - self.start) * self.elapsed / self.duration)
            return self.start
        return self.target

    def restart(self, to, seconds, start=None):
        self.start = self.value() if start is None else F(start)
        self.target, self.elapsed, self.duration, self.done = F(to), F(0), F(seconds), False

    def finish(self):
        self.__init__()
        self.done = True

    def time_left(self):
        return F(self.duration - self.elapsed)

    def advance(self, dt):
        if self.elapsed < self.duration:
            self.elapsed = F(self.elapsed + dt)
        else:
            self.done = True


class Emitter:
    """The request machine of an emitter over its voice (sounds that do not run out)."""

    def __init__(self, desc, voice):
        self.voice, self.group = voice, desc.get("group", 0)
        self.user, self.play, self.state, self.request, self.applied = Fade(), Fade(), 0, 0, F(1)

    def op(self, kind, fade):
        fade = F(fade)
        if kind == "eplay":
            if self.request == 2:
                self.play.restart(1, fade)
            else:
                self.play.restart(1, fade, start=0)
            self.request = 1
        elif kind == "estop":
            if self.state != 1:
                self.request = 3
                self.play.finish()
            elif not (self.request == 3 and self.play.time_left() <= fade):
                self.request = 3
                self.play.restart(0, fade)
        elif kind == "epause":
            if self.request == 1:
                self.request = 2
                if self.state != 1:
                    self.play.finish()
                else:
                    self.play.restart(0, fade)
            elif self.request in (2, 3) and fade < self.play.time_left():
                self.play.restart(0, fade)
        elif kind == "eresume":
            if self.request == 2 or (self.state == 2 and self.request != 3):
                self.request = 1
                self.play.restart(1, fade)

    def set_gain(self, g):
        self.voice.gain = Q if g > 1 else (0 if g < 0 else int(F(g) * F(Q)))

    def step(self, dt, group_gain):
        self.user.advance(dt)
        self.play.advance(dt)
        target = F(F(group_gain * self.play.value()) * self.user.value())
        if target != self.applied:
            self.set_gain(target)
            self.applied = target
        v = self.voice
        if self.request != self.state:
            if self.request == 1:
                v.playing, self.state = True, 1
            elif self.request == 2 and self.play.done:
                self.set_gain(0)
                self.applied = F(0)
                v.pause()
                self.state = 2
            elif self.request == 3:
                if self.state == 0:
                    self.request = 0
                elif self.play.done:
                    v.stop()
                    self.state = 3
            elif self.request == 0:
                self.request = self.state


class Mixer:
    def __init__(self, s):
        self.L = Listener(s)
        self.voices = [Voice(v) for v in s["voices"]]
        self.emitters = [Emitter(e, self.voices[e["voice"]]) for e in s.get("emitters", [])]
        self.master = Fade()
        self.groups = [Fade() for _ in range(32)]
        self.moves = {}

    def update(self, dt):
        dt = F(min(max(dt, 0.0), 0.1))
        self.master.advance(dt)
        m = self.master.value()
        effective = []
        for g in self.groups:
            g.advance(dt)
            effective.append(F(m * g.value()))
        for i, e in enumerate(self.emitters):
            if i in self.moves and e.voice.channels == 1:
                e.voice.position = [f32(c) for c in self.moves.pop(i)]
            e.step(dt, effective[e.group])

    def block(self, frames):
        acc = np.zeros((frames, 2), dtype=np.int64)
        for v in self.voices:
            v.mix(acc, frames, self.L)
        return np.clip(acc, -32768, 32767)

    def apply(self, op):
        kind, arg = op[0], op[1]
        if kind == "play":
            self.voices[arg].playing = True
        elif kind == "pause":
            self.voices[arg].pause()
        elif kind == "stop":
            self.voices[arg].stop()
        elif kind == "update":
            self.update(arg)
        elif kind in ("eplay", "epause", "eresume", "estop"):
            self.emitters[arg].op(kind, op[2])
        elif kind == "egain":
            self.emitters[arg].user.restart(op[2], op[3])
        elif kind == "group":
            for i in range(32):
                if arg & (1 << i):
                    self.groups[i].restart(min(max(op[2], 0.0), 1.0), F(F(op[3]) + F(0.001)))
        elif kind == "master":
            self.master.restart(min(max(arg, 0.0), 1.0), F(F(op[2]) + F(0.001)))
        elif kind == "position":
            self.moves[arg] = op[2]


def run(s):
    mixer = Mixer(s)
    conv = s.get("conversion")
    if not conv:
        out = []
        for op in s["program"]:
            if op[0] == "mix":
                out.append(mixer.block(op[1]))
            else:
                mixer.apply(op)
        return np.concatenate(out) if out else np.zeros((0, 2), np.int64)
    for op in s["program"]:
        if op[0] != "mix":
            mixer.apply(op)
    block, total = conv["block"], conv["frames"]
    step = (RATE * Q) // int(conv["deviceRate"])
    buf = mixer.block(block)
    prev = np.zeros(2, np.int64)
    pos = 0
    out = np.zeros((total, 2), np.int64)
    for k in range(total):
        i, f = pos >> 14, pos & (Q - 1)
        out[k] = prev + ((f * (buf[i] - prev)) >> 14)
        pos += step
        if (pos >> 14) != i:
            prev = buf[i].copy()
        if (pos >> 14) >= block:
            buf = mixer.block(block)
            pos &= Q - 1
    return out


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    run(scenario).astype("<i2").tofile(sys.argv[2])


if __name__ == "__main__":
    main()
