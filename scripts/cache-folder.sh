# Sourced by the scripts that build the scene's data into the machine's cache (build-content.sh,
# build-sounds.sh): a cache folder is whole when its ".complete" lists its files and each of them
# is there, and a build folder sees it through a folder of links, one a file.

# cache_complete <folder>: whether the folder is whole.
cache_complete() {
    local folder=$1 name
    [ -s "$folder/.complete" ] || return 1
    while IFS= read -r name; do
        [ -f "$folder/$name" ] || return 1
    done <"$folder/.complete"
}

# mark_cache_complete <folder>: lists the folder's files in its ".complete".
mark_cache_complete() {
    local names
    names=$(cd "$1" && find . -maxdepth 1 -type f ! -name '.complete*' -printf '%f\n' | sort)
    printf '%s\n' "$names" >"$1/.complete.new"
    mv "$1/.complete.new" "$1/.complete"
}

# link_cache_folder <folder> <link>: <link> becomes a folder holding a link to each file of the
# cache folder. The build's clean deletes a step's by-products: through a link to the whole
# folder it deleted the cache's own files, which every build folder of the machine shares.
link_cache_folder() {
    local folder=$1 link=$2 file
    mkdir -p "$(dirname "$link")"
    if [ -L "$link" ]; then rm -f "$link"; fi
    mkdir -p "$link"
    find "$link" -mindepth 1 -maxdepth 1 -type l -delete
    for file in "$folder"/*; do
        if [ -f "$file" ]; then ln -sfn "$file" "$link/${file##*/}"; fi
    done
}
