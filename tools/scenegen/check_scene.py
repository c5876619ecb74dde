#!/usr/bin/env python3
"""Checks the generated scenes against the names and shapes the programs look up.

Reads the summaries that tools/scenegen writes beside the scene data (one line per object:
name, kind, parent, meshes, mesh frames, triangles, matrix frames, animation start and end,
world position) and reports every missing or malformed object. Also checks that the credits
file in the repository is the one the manifest gives.

    check_scene.py <content folder> <credits file in the repository>
"""
import math
import re
import sys

# The object-name lists of the water: every line must name a geometry object with meshes.
UNDERWATER = ["Bottom02", "Bottom03", "Main_Island02", "Continent_near02", "Continent_far02", "Stmaria01",
              "Nina01", "Pinta01", "Ship02Wall_brick04", "Post01", "Wall_brick05", "Socle02"]
ABOVEWATER = ["Stmaria01", "Pinta01", "Nina01", "Main_Island01", "Main_Island02", "Continent_near01",
              "Continent_near02", "Continent_far01", "Ship02Wall_brick05", "Wall_brick04", "Socle03",
              "Wall_brick01", "Socle02", "Buildings_stucco02", "Roof_slate02", "Buildings_wood_painted01",
              "Roof_slate02", "Buildings_stucco03"]
GEOMETRY = ["Ocean01", "Glow01", "Seagull01", "Unit_walk01"]
ANY = ["Dummy_meter01", "Dummy_meter02", "Dummy_soundcity01", "Pinta03", "Pinta01", "Dummy_soundwind01",
       "Dummy_soundbottom01", "Dummy_soundtop01", "Nina_01", "Pinta_01", "Stmaria_01", "Ship01", "Ship02",
       "Ship03", "Boat01", "Boat02", "Boat03", "Boat04", "Boat05", "Boat06", "Dummy_start_position01",
       "LookAtDummy_01", "LookAtDummy_02", "Horse_start_Dummy01", "Horse_end_Dummy01", "Horse_end_Dummy02",
       "Horse_start_Dummy02"] + ["Unit_talk_Dummy0%d" % i for i in range(1, 8)]
CAMERA = re.compile(r"Camera(\d+)_(\d+)(c(\d+))?.*")


class Obj:
    def __init__(self, fields):
        self.name, self.kind, self.parent = fields[0], fields[1], fields[2]
        self.meshes, self.mesh_frames, self.triangles, self.matrix_frames = map(int, fields[3:7])
        self.anim_start, self.anim_end = int(fields[7]), int(fields[8])
        self.position = tuple(float(v) for v in fields[9:12])


def read_summary(path):
    objects, metre = {}, None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# metre "):
                metre = float(line.split()[2])
            if not line or line.startswith("#"):
                continue
            o = Obj(line.split("\t"))
            if o.name in objects:
                raise SystemExit("%s: object %s twice" % (path, o.name))
            objects[o.name] = o
    return objects, metre


def check_main(objects, metre, errors):
    def geometry(name):
        o = objects.get(name)
        return o is not None and o.kind == "geometry" and o.meshes > 0

    for line in UNDERWATER + ABOVEWATER:
        if not any(re.fullmatch(line, n) and geometry(n) for n in objects):
            errors.append("water list line %s names no geometry object with meshes" % line)
    for name in GEOMETRY:
        if not geometry(name):
            errors.append("%s is not a geometry object with meshes" % name)
    for name in ANY:
        if name not in objects:
            errors.append("%s is missing" % name)
    if "SceneRoot" in objects:
        errors.append("an object is called SceneRoot")
    if "Unit_walk01" in objects and objects["Unit_walk01"].meshes != 1:
        errors.append("Unit_walk01 must have exactly one mesh")
    if "Seagull01" in objects and objects["Seagull01"].mesh_frames < 30:
        errors.append("Seagull01 needs at least 30 mesh frames")
    a, b = objects.get("Dummy_meter01"), objects.get("Dummy_meter02")
    if a and b and abs(math.dist(a.position, b.position) - metre) > 1e-3:
        errors.append("the metre markers are not one metre (%g units) apart" % metre)
    lo, hi = objects.get("Dummy_soundbottom01"), objects.get("Dummy_soundtop01")
    if lo and hi and not lo.position[2] < hi.position[2]:
        errors.append("Dummy_soundbottom01 must lie below Dummy_soundtop01")

    flags = [o for n, o in objects.items() if re.fullmatch(r"Tower_flag.*", n)]
    if not flags or any(o.mesh_frames < 2 for o in flags):
        errors.append("Tower_flag objects need at least two mesh frames")
    if not any(re.fullmatch(r"bb_Fire.*", n) and geometry(n) for n in objects):
        errors.append("no bb_Fire geometry")
    masks = [n for n in objects if re.fullmatch(r"(Ship|Boat)_mask\d\d", n)]
    if not masks or any(not geometry(n) for n in masks):
        errors.append("ship masks missing or without meshes")
    for n in masks:
        parent = objects[n].parent
        if not re.fullmatch(r"(Ship|Boat)\d\d|(Stmaria|Pinta|Nina)_01", parent):
            errors.append("%s does not rock with a ship (parent %s)" % (n, parent))
    boxes = sorted(n for n in objects if re.fullmatch(r"Shadow_box\d\d", n))
    if boxes != ["Shadow_box%02d" % i for i in range(1, len(boxes) + 1)] or not boxes:
        errors.append("shadow boxes must be numbered from 01 without gaps: %s" % boxes)
    for n in boxes:
        if objects[n].meshes != 1:
            errors.append("%s must have one mesh" % n)

    # Walking routes: groups from 01 without gaps, each walked by one person with two points or more.
    groups = {}
    for n in objects:
        m = re.fullmatch(r"Dummy_UnitWalk(\d\d)_(\d\d).*", n)
        if m:
            groups.setdefault(int(m.group(1)), {}).setdefault(int(m.group(2)), []).append(n)
    if sorted(groups) != list(range(1, len(groups) + 1)) or not groups:
        errors.append("walking groups must run from 01 without gaps: %s" % sorted(groups))
    for g, persons in groups.items():
        if not any(len(p) >= 2 and 1 <= person <= 15 for person, p in persons.items()):
            errors.append("walking group %02d has no person with two points" % g)
    stands = [n for n in objects if n.startswith("Dummy_Stand_") and len(n) == len("Dummy_Stand_XX_YY")]
    if not stands:
        errors.append("no standing spots")
    for n in stands:
        if n + "look" not in objects:
            errors.append("%s has no %slook" % (n, n))

    lights = [o for o in objects.values() if o.kind == "light"]
    if len(lights) != 1:
        errors.append("the main scene needs exactly one light, has %d" % len(lights))
    check_cameras(objects, errors)


def check_cameras(objects, errors):
    cameras = [o for o in objects.values() if o.kind == "camera"]
    if not 30 <= len(cameras) <= 80:
        errors.append("%d cameras, expected 30 to 80" % len(cameras))
    groups = set()
    for c in cameras:
        m = CAMERA.fullmatch(c.name)
        if not m:
            errors.append("camera %s does not match the shot pattern" % c.name)
            continue
        groups.add(int(m.group(1)))
        if int(m.group(2)) <= 0 or (m.group(4) is not None and int(m.group(4)) <= 0) or m.group(3) == "c":
            errors.append("camera %s has a zero or empty length" % c.name)
        if c.matrix_frames < 1 or c.anim_end <= c.anim_start:
            errors.append("camera %s is not animated over its range" % c.name)
    if sorted(groups) != list(range(1, len(groups) + 1)):
        errors.append("camera groups must run from 1 without gaps: %s" % sorted(groups))


def check_skybox(objects, name, errors):
    geometry = [o for o in objects.values() if o.kind == "geometry"]
    if len(geometry) != 6 or any(o.meshes != 1 for o in geometry):
        errors.append("%s needs six faces of one mesh each" % name)
    if any(o.kind != "geometry" for o in objects.values()):
        errors.append("%s must hold only geometry" % name)


def main():
    content, credits = sys.argv[1], sys.argv[2]
    errors = []
    objects, metre = read_summary(content + "/veskarond.summary")
    check_main(objects, metre, errors)
    for size in (512, 1024, 2048):
        name = "Skybox%d" % size
        check_skybox(read_summary("%s/%s.summary" % (content, name))[0], name, errors)
    with open(content + "/Credits.txt") as a, open(credits) as b:
        if a.read() != b.read():
            errors.append("%s differs from the generated credits: copy %s/Credits.txt" % (credits, content))
    for e in errors:
        print("FAILED: " + e)
    print("%d objects checked, %d problems" % (len(objects), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
