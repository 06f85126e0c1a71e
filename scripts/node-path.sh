# Sourced by the scripts, with $top the project folder. When the machine's
# Node.js is older than the front end needs (Debian 12 has 18), scripts/deps.sh
# installs one from the npm registry into .node/ in the project folder; this
# puts it ahead of the machine's on PATH, for the build and the tests alike.
case ":$PATH:" in
  *":$top/.node/node_modules/.bin:"*) ;;
  *) export PATH="$top/.node/node_modules/.bin:$PATH" ;;
esac
