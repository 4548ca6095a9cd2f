#!/bin/sh
# The utility-CSS compiler 4.1.17 as one program for Debian's node: the npm
# modules of core/carried/css_compiler/compiler ride after this script as a gzipped tar
# that begins at byte @SKIP@. The first run unpacks them beside the script
# into "node_modules" (filled in a ".modules-*" folder, then renamed whole),
# where the compiler's own imports find them; every run links them into the
# work folder too, so that the stylesheet's "tailwindcss" and
# "@tailwindcss/..." imports resolve there.
here=$(cd "$(dirname "$0")" && pwd) || exit 1
mods="$here/node_modules"
if [ ! -f "$mods/.complete" ]; then
  find "$here" -maxdepth 1 -name '.modules-*' -mmin +10 -exec rm -rf {} + 2>/dev/null
  tmp=$(mktemp -d "$here/.modules-XXXXXXXX") || exit 1
  if ! tail -c +@SKIP@ "$0" | tar -xzf - -C "$tmp"; then
    rm -rf "$tmp"
    echo "tailwindcss: cannot unpack the compiler's modules" >&2
    exit 1
  fi
  : >"$tmp/.complete"
  if [ -d "$mods" ] && [ ! -f "$mods/.complete" ]; then rm -rf "$mods"; fi
  # Another run may have put its own in place first: either serves.
  mv -T "$tmp" "$mods" 2>/dev/null || rm -rf "$tmp"
  [ -f "$mods/.complete" ] || exit 1
fi
if [ ! -e node_modules ]; then ln -s "$mods" node_modules || exit 1; fi
exec node "$mods/@tailwindcss/cli/dist/index.mjs" "$@"
