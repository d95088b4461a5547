#!/usr/bin/env bash
# Soak: the headless command on the test pattern for 1,000 and for 100,000 passes, printing the
# resident memory of each run (its peak, and samples of the long run over time) so that growth
# after warm-up shows. Not part of CI (a few minutes): scripts/soak.sh [passes] [binary]
# The binary defaults to build/release/tools/morvik-process, built when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
passes="${1:-100000}"
bin="${2:-${MORVIK_PROCESS:-build/release/tools/morvik-process}}"
if [ ! -x "$bin" ]; then bash scripts/build.sh release >/dev/null; fi

python3 - "$bin" "$passes" <<'PY'
import subprocess, sys, time

binary, passes = sys.argv[1], int(sys.argv[2])

def memory_kib(pid):
    """Resident set and its peak so far (VmRSS, VmHWM), or None once the process is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key = line.split(":")[0]
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(line.split()[1])
    except OSError:
        return None
    if "VmRSS" not in values:
        return None
    return values["VmRSS"], values.get("VmHWM", values["VmRSS"])

def run(frames, sample_every=None):
    start = time.monotonic()
    proc = subprocess.Popen([binary, "pattern:fast", "--frames", str(frames)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    samples, peak = [], 0
    while proc.poll() is None:
        m = memory_kib(proc.pid)
        if m is not None and m[0] > 0:
            samples.append((time.monotonic() - start, m[0]))
            peak = max(peak, m[1])
        time.sleep(sample_every or 0.02)
    out = proc.stdout.read()
    elapsed = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit(f"morvik-process failed ({proc.returncode}):\n{out}")
    return peak, samples, elapsed, out

peak_short, samples_short, t_short, _ = run(1000)
print(f"1,000 passes: peak RSS {peak_short / 1024:.1f} MiB "
      f"(last sample {samples_short[-1][1] / 1024:.1f} MiB), {t_short:.1f} s")
peak_long, samples, t_long, out = run(passes, sample_every=0.5)
print(f"{passes:,} passes: peak RSS {peak_long / 1024:.1f} MiB "
      f"(last sample {samples[-1][1] / 1024:.1f} MiB), {t_long:.1f} s")
print("samples of the long run (pass estimated from the elapsed time):")
step = max(1, len(samples) // 10)
for t, r in samples[::step] + [samples[-1]]:
    print(f"  ~pass {int(passes * t / t_long):>7,}  t={t:6.1f} s  RSS {r / 1024:7.1f} MiB")
warm = [r for t, r in samples if t > t_long * 0.1]
if warm:
    growth = (max(warm) - min(warm)) / 1024
    print(f"RSS range after warm-up (last 90% of the run): {growth:.1f} MiB")
print(out.strip())
PY
