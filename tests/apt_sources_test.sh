#!/usr/bin/env bash
# scripts/apt-sources.sh on a made-up /etc/apt: deb822 stanzas and one-line entries, this
# release's suites kept, others left out, keys kept, source and binary entries alike.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/scripts/apt-sources.sh
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
mkdir -p "$etc/sources.list.d"
printf 'VERSION_CODENAME=bookworm\n' > "$etc/os-release"
cat > "$etc/sources.list.d/debian.sources" <<'SOURCES'
# the machine's mirror
Types: deb deb-src
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example/debian
Suites: trixie
Components: main

Types: deb
URIs: http://proxy.example/security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----

Enabled: no
Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
SOURCES
cat > "$etc/sources.list" <<'LIST'
deb [arch=amd64 signed-by=/etc/apt/keyrings/local.gpg] http://local.example/debian bookworm main # local
# deb http://commented.example/debian bookworm main
deb https://thirdparty.example/apt stable main
LIST
cat > "$etc/sources.list.d/old.list.disabled" <<'LIST'
deb http://disabled.example/debian bookworm main
LIST

want='deb-src [signed-by=/etc/apt/keyrings/local.gpg] http://local.example/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm main contrib
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm-updates main contrib
deb-src http://proxy.example/security bookworm-security main'
got=$(APT_ETC="$etc" OS_RELEASE="$etc/os-release" "$script" deb-src)
[ "$got" = "$want" ] || { printf 'deb-src: got\n%s\nwant\n%s\n' "$got" "$want" >&2; exit 1; }

got=$(APT_ETC="$etc" OS_RELEASE="$etc/os-release" "$script" deb arm64 | head -n 1)
want='deb [arch=arm64 signed-by=/etc/apt/keyrings/local.gpg] http://local.example/debian bookworm main'
[ "$got" = "$want" ] || { printf 'deb arm64: got\n%s\nwant\n%s\n' "$got" "$want" >&2; exit 1; }

if APT_ETC="$etc" "$script" binaries 2> /dev/null; then echo "a bad type was taken" >&2; exit 1; fi
echo "apt-sources.sh: all cases right"
