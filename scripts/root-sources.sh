# Sourced by the scripts that make Debian roots: this machine's apt sources and its mirror.

# This machine's apt sources as "URI SUITE COMPONENTS" lines, from both the one-line and the
# deb822 formats.
host_sources() {
  local list
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    sed -E -n 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//p' "$list"
  done
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no")
          for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print uris[u], suites[s], comps
        types = ""; enabled = ""; nu = 0; ns = 0; comps = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0
        else if (key == "enabled") enabled = tolower($0)
        else if (key == "uris") nu = split($0, uris, " ")
        else if (key == "suites") ns = split($0, suites, " ")
        else if (key == "components") comps = $0
      }
      END { flush() }' "$list"
  done
}

# The mirror that serves this machine's release.
host_mirror() {  # release
  local mirror
  mirror="$(host_sources | awk -v host="$1" '$2 == host { print $1; exit }')"
  [ -n "$mirror" ] || { echo "no apt source of this machine names $1" >&2; return 1; }
  echo "$mirror"
}
