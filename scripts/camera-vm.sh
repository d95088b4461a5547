#!/usr/bin/env bash
# Runs one command in a small virtual machine whose /dev/video0 is the kernel's virtual camera
# (the vivid driver), and hands back its output and exit status:
#
#   scripts/camera-vm.sh [--timeout SECONDS] [--vivid 'OPTIONS'] [--keep DIR] [--] COMMAND [ARG...]
#
# The machine runs Debian's kernel, fetched with `apt-get download` and unpacked into
# build/camera-vm (never installed here), under qemu with software emulation on 2 virtual CPUs.
# Its root is this machine's own, shared read-only over 9p under a writable overlay kept in
# memory, so the command sees the same programs, libraries and build as here and nothing it
# writes reaches this machine, except what it puts in the folder named by $MORVIK_VM_OUT in the
# guest (a second, writable share), which --keep DIR copies into DIR; $MORVIK_VIVID_MODULE and $MORVIK_VIVID_OPTIONS say how to load the
# camera's module again. The command runs as root in the current folder, with this shell's
# environment. Its output is shown as it comes; the script exits with its status, or 125 when
# the machine did not run it (no kernel, a failed boot, the time limit).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
timeout=600
vivid_options="n_devs=1 node_types=0x1"
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --timeout) timeout="$2"; shift 2 ;;
    --vivid) vivid_options="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "camera-vm: no command given (see --help)" >&2; exit 125; }

fail() { echo "camera-vm: $*" >&2; exit 125; }
for tool in qemu-system-x86_64 busybox cpio dpkg-deb modinfo apt-cache apt-get; do
  command -v "$tool" >/dev/null || fail "needs $tool (scripts/setup.sh installs it)"
done
busybox_path="$(command -v busybox)"
file -L "$busybox_path" 2>/dev/null | grep -q 'statically linked' ||
  fail "$busybox_path is not statically linked (install busybox-static)"

vm="${MORVIK_VM_DIR:-$here/build/camera-vm}"
mkdir -p "$vm"

# The kernel: the image package that Debian's linux-image-amd64 currently points at.
package="$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1)"
[ -n "$package" ] || fail "apt-cache does not know linux-image-amd64 (run apt-get update)"
kernel_root="$vm/$package"
if [ ! -f "$kernel_root/.unpacked" ]; then
  rm -rf "$kernel_root" "$vm"/*.deb
  (cd "$vm" && apt-get download "$package" >/dev/null 2>&1) ||
    fail "apt-get download $package failed"
  dpkg-deb -x "$vm"/"$package"_*.deb "$kernel_root"
  rm -f "$vm"/"$package"_*.deb
  touch "$kernel_root/.unpacked"
fi
release="${package#linux-image-}"
kernel="$kernel_root/boot/vmlinuz-$release"
modules="$kernel_root/lib/modules/$release"
[ -f "$kernel" ] && [ -d "$modules" ] || fail "$package holds no kernel $release"

# The modules the guest loads, each after the ones it depends on.
declare -A module_file=() loaded=()
while IFS= read -r ko; do
  name="$(basename "$ko" .ko)"
  module_file["${name//-/_}"]="$ko"
done < <(find "$modules/kernel" -name '*.ko')
order=()
add_module() {
  local name="${1//-/_}" dep
  [ -z "${loaded[$name]:-}" ] || return 0
  local ko="${module_file[$name]:-}"
  [ -n "$ko" ] || fail "the kernel has no module $1"
  loaded[$name]=1
  for dep in $(modinfo -F depends "$ko" | tr ',' ' '); do add_module "$dep"; done
  order+=("$name")
}
for wanted in virtio_pci 9pnet_virtio 9p overlay vivid; do add_module "$wanted"; done

# The initramfs, built again whenever this script or the kernel changes.
initrd="$vm/initrd-$release.cpio.gz"
stamp="$(cat "$0" "$busybox_path" | sha256sum | cut -c1-16)"
if [ ! -f "$initrd" ] || [ "$(cat "$initrd.stamp" 2>/dev/null)" != "$stamp" ]; then
  staging="$(mktemp -d "$vm/initrd.XXXXXX")"
  mkdir -p "$staging"/{bin,dev,proc,sys,lower,rw,newroot,modules}
  cp "$busybox_path" "$staging/bin/busybox"
  : >"$staging/modules/order"
  for name in "${order[@]}"; do
    cp "${module_file[$name]}" "$staging/modules/$name.ko"
    echo "$name" >>"$staging/modules/order"
  done
  cat >"$staging/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
arg() { sed -n "s/.*morvik\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
out="$(arg out)"
vivid="$(arg vivid | tr ',' ' ')"
say() { echo "camera-vm guest: $*" >/dev/console; }
for m in $(cat /modules/order); do
  if [ "$m" = vivid ]; then insmod /modules/vivid.ko $vivid; else insmod /modules/$m.ko; fi ||
    say "insmod $m failed"
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=524288 machine /lower ||
  say "the machine's root does not mount"
mount -t tmpfs -o mode=0755 tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work /newroot ||
  say "the overlay does not mount"
mkdir -p "/newroot$out"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288 out "/newroot$out" ||
  say "the output share does not mount"
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
mount --move /dev /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs -o mode=1777 tmpfs /newroot/dev/shm
mount -t tmpfs -o mode=1777 tmpfs /newroot/tmp
mount -t tmpfs -o mode=0755 tmpfs /newroot/run
chroot /newroot /bin/bash "$out/run.sh" || say "the command did not start"
sync
poweroff -f
INIT
  chmod +x "$staging/init"
  (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd.part"
  mv "$initrd.part" "$initrd"
  echo "$stamp" >"$initrd.stamp"
  rm -rf "$staging"
fi

# The command's folder on the writable share: the script it runs, its output and its status.
out="$(mktemp -d "$vm/run.XXXXXX")"
trap 'rm -rf "$out"' EXIT
{
  echo "#!/bin/bash"
  # The environment, less what names this machine's display and session.
  export -p | grep -vE '^declare -x (DISPLAY|WAYLAND_DISPLAY|XAUTHORITY|XDG_RUNTIME_DIR|DBUS_SESSION_BUS_ADDRESS|OLDPWD|PWD|SHLVL|_)='
  printf 'export MORVIK_VM_OUT=%q\n' "$out/files"
  # Where a test finds the camera's module to load it again after an unplug.
  printf 'export MORVIK_VIVID_MODULE=%q MORVIK_VIVID_OPTIONS=%q\n' "${module_file[vivid]}" "$vivid_options"
  printf 'cd %q || exit 125\n' "$PWD"
  printf '%q ' "$@"
  printf '>%q 2>&1 </dev/null\n' "$out/output"
  printf 'echo $? >%q\n' "$out/status.part"
  printf 'mv %q %q\n' "$out/status.part" "$out/status"
} >"$out/run.sh"
: >"$out/output"
mkdir "$out/files"

console="$out/console"
qemu_status=0
timeout --kill-after=10 "$timeout" qemu-system-x86_64 \
  -accel tcg,thread=multi -cpu max -smp 2 -m 2048 \
  -nographic -no-reboot -nic none \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 morvik.out=$out morvik.vivid=${vivid_options// /,}" \
  -virtfs "local,path=/,mount_tag=machine,security_model=none,readonly=on,multidevs=remap" \
  -virtfs "local,path=$out,mount_tag=out,security_model=none,multidevs=remap" \
  </dev/null >"$console" 2>&1 &
machine=$!
# The command's output as it comes; tail reads the rest once the machine has stopped.
tail -n +1 -f --pid="$machine" "$out/output" || true
wait "$machine" || qemu_status=$?

if [ ! -f "$out/status" ]; then
  echo "camera-vm: the machine did not run the command (qemu status $qemu_status); its console:" >&2
  tail -n 30 "$console" | tr -d '\r' | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' >&2
  [ "$qemu_status" -eq 124 ] && echo "camera-vm: stopped at the time limit of $timeout s" >&2
  exit 125
fi
grep -a 'camera-vm guest:' "$console" | tr -d '\r' >&2 || true
if [ -n "$keep" ]; then mkdir -p "$keep" && cp -r "$out/files/." "$keep/"; fi
exit "$(cat "$out/status")"
