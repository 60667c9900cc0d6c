#!/usr/bin/env bash
# Prints the system's own apt entries for this Debian release as one-line sources.list
# entries, so that a private apt (the Windows sources, the Pi's sysroots) uses the machine's
# mirror or proxy and keys, and no script names an archive:
#
#   scripts/apt-sources.sh deb-src          source entries
#   scripts/apt-sources.sh deb arm64        binary entries for arm64
#
# It reads sources.list, sources.list.d/*.list (one-line entries) and sources.list.d/*.sources
# (deb822 stanzas) under APT_ETC (/etc/apt), keeps the entries whose suite is this release's
# (VERSION_CODENAME of OS_RELEASE, /etc/os-release: bookworm, bookworm-updates,
# bookworm-security...), and turns binary and source entries alike into the type asked for.
set -euo pipefail
type=${1:-}
arch=${2:-}
case "$type" in
  deb | deb-src) ;;
  *) echo "usage: apt-sources.sh deb|deb-src [ARCH]" >&2; exit 2 ;;
esac
etc=${APT_ETC:-/etc/apt}
codename=$(. "${OS_RELEASE:-/etc/os-release}" && echo "${VERSION_CODENAME:-}")

files=()
[ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
for f in "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
  [ -f "$f" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || exit 0

# Each file becomes lines "URI<TAB>SUITE<TAB>COMPONENTS<TAB>SIGNED-BY".
entries() {
  local f=$1
  case "$f" in
    *.sources)
      awk '
        function flush() {
          if (enabled != "no" && types ~ /(^| )deb(-src)?( |$)/ && uris != "" && suites != "") {
            n = split(uris, u, " "); m = split(suites, s, " ")
            for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
              print u[i] "\t" s[j] "\t" components "\t" (key ~ /^\// ? key : "")
          }
          types = uris = suites = components = key = enabled = ""; field = ""
        }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { next }  # a field continued, such as a key given inline
        {
          field = tolower(substr($0, 1, index($0, ":") - 1))
          value = substr($0, index($0, ":") + 1); gsub(/^[ \t]+|[ \t]+$/, "", value)
          gsub(/[ \t]+/, " ", value)
          if (field == "types") types = value
          else if (field == "uris") uris = value
          else if (field == "suites") suites = value
          else if (field == "components") components = value
          else if (field == "signed-by") key = value
          else if (field == "enabled") enabled = tolower(value)
        }
        END { flush() }' "$f"
      ;;
    *)
      awk '
        /^[ \t]*(deb|deb-src)[ \t]/ {
          sub(/#.*/, ""); key = ""
          if (match($0, /\[[^]]*\]/)) {
            options = substr($0, RSTART + 1, RLENGTH - 2)
            $0 = substr($0, 1, RSTART - 1) substr($0, RSTART + RLENGTH)
            n = split(options, o, " ")
            for (i = 1; i <= n; i++) if (o[i] ~ /^signed-by=/) key = substr(o[i], 11)
          }
          components = ""
          for (i = 4; i <= NF; i++) components = components (i > 4 ? " " : "") $i
          print $2 "\t" $3 "\t" components "\t" key
        }' "$f"
      ;;
  esac
}

for f in "${files[@]}"; do entries "$f"; done | awk -F '\t' -v type="$type" -v arch="$arch" \
  -v codename="$codename" '
  codename == "" || $2 == codename || index($2, codename "-") == 1 {
    options = ""
    if (arch != "") options = "arch=" arch
    if ($4 != "") options = options (options != "" ? " " : "") "signed-by=" $4
    line = type " " (options != "" ? "[" options "] " : "") $1 " " $2 " " $3
    if (!seen[line]++) print line
  }'
