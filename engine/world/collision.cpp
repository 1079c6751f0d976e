// Collision of a body's box with the world: solid, clip and glass leaves as
// boxes, partly filled leaves through their clip planes, the map models
// listed on the nodes as boxes, then the other bodies. Every call leaves its
// answer's wall normal in collisionresult for the physics to slide on.
#include "engine/world/physics.h"
#include "engine/model/model.h"
#include "engine/model/raytree.h"

// Answers whether a body's box may stand where it is while heading along dir: true is free, false
// is blocked with the normal in wall. collidemove clears the result, octreecollide descends into
// the children the box overlaps, and nodecollide or mapmodelcollide tests what lies there with
// boxcollide. Other bodies come last, and the first obstacle ends the search. The result is one
// shared global, so read it before the next call.
collisionstate collisionresult = {-1e10f, {0, 0, 0}, 0, 0};

// Lower than real separations, so that in nodecollide a plane can replace it.
static const float noseparation = -1e10f;

// Each gap is negative by the depth of overlap, and the axis with the shallowest overlap is tried
// first as the contact side. With fx = -1, fy = -6, fz = -5 and d.x positive, the wall is +x if
// dir heads towards -x. A side absent from sides, or one the body is leaving, does not block, and
// the next axes are tried.
bool boxcollide(physbody &body, const vec3 &dir, const vec3 &centre, float xr, float yr, float above, float below,
                int sides, bool insideok)
{
    if(insideok && !sides) return true;
    collisionresult.separation = noseparation;
    vec3 d = vsub(body.position, centre);
    // A body's position is at eye height, so from above its eyeheight counts towards the gap and
    // from below its aboveeye.
    float zr = d.z > 0 ? above + body.eyeheight : below + body.aboveeye;
    float fx = std::fabs(d.x) - (xr + body.radius), fy = std::fabs(d.y) - (yr + body.radius),
          fz = std::fabs(d.z) - zr;
    if(fx > 0 || fy > 0 || fz > 0) return true;
    // Without a direction no side can be ruled out by movement, so each one may block.
    bool still = viszero(dir);
    if(fx > fy && fx > fz)
    {
        if(d.x >= 0 ? (still || dir.x < 0) && (sides & 0x02) : (still || dir.x > 0) && (sides & 0x01))
        {
            collisionresult.wall = vec3{d.x >= 0 ? 1.0f : -1.0f, 0, 0};
            collisionresult.separation = fx;
            return false;
        }
    }
    if(fy > fz)
    {
        if(d.y >= 0 ? (still || dir.y < 0) && (sides & 0x08) : (still || dir.y > 0) && (sides & 0x04))
        {
            collisionresult.wall = vec3{0, d.y >= 0 ? 1.0f : -1.0f, 0};
            collisionresult.separation = fy;
            return false;
        }
    }
    float height = body.eyeheight + body.aboveeye;
    bool ordinary = body.kind < BODY_SIMPLE;
    // An ordinary body sunk deeper than half its height is not held by a top, nor by an underside
    // beyond a quarter. At height 16 these limits are 8 and 4.
    bool blocks = d.z >= 0 ? (still || dir.z < 0) && (sides & 0x20) && !(ordinary && fz < -0.5f * height)
                           : (still || dir.z > 0) && (sides & 0x10) && !(ordinary && fz < -0.25f * height);
    if(blocks)
    {
        collisionresult.wall = vec3{0, 0, d.z >= 0 ? 1.0f : -1.0f};
        collisionresult.separation = fz;
        return false;
    }
    // Overlap with no blocking face. With insideok the body passes and inside records it;
    // otherwise the false, with no separation set, tells nodecollide to go by the planes.
    if(insideok) collisionresult.inside = 1;
    collisionresult.separation = noseparation;
    collisionresult.wall = vec3{0, 0, 0};
    return insideok;
}

bool mapmodelcollide(physbody &body, const vec3 &dir, const growarray<int> &list)
{
    for(int i = 0; i < list.length(); i++)
    {
        worldentity *e = entityat(list[i]);
        if(!e) continue;
        // An attr3 of 0 blocks regardless of trigger state; other values block only while neither
        // open nor gone, and only if their flags include TRIG_COLLIDE.
        bool takes = e->attr3 == 0 || (e->triggerstate != TRIGGER_OPEN && e->triggerstate != TRIGGER_GONE &&
                                       (triggerflags[e->attr3 & 15] & TRIG_COLLIDE));
        if(!takes) continue;
        mapmodelslot *slot = mapmodelentry(e->attr2);
        if(!slot || !slot->height || !slot->radius) continue;
        float r = static_cast<float>(slot->radius);
        // The box stands on the entity's position, with the full height above and nothing below.
        if(!boxcollide(body, dir, e->position(), r, r, static_cast<float>(slot->height), 0, 0xff, true)) return false;
    }
    return true;
}

bool nodecollide(physbody &body, const vec3 &dir, float cutoff, octnode &node, int x, int y, int z, int size)
{
    bool solid = issolid(node);
    bool asbox = solid || (body.kind < BODY_SIMPLE ? node.material == MAT_CLIP || node.material == MAT_GLASS
                                                   : node.material == MAT_GLASS);
    if(asbox)
    {
        int h = size / 2;
        float hf = static_cast<float>(h);
        vec3 centre = {static_cast<float>(x + h), static_cast<float>(y + h), static_cast<float>(z + h)};
        // Solid cubes use only their visible faces, so a sliding body does not catch on seams
        // between neighbours. Clip and glass block on each side.
        return boxcollide(body, dir, centre, hf, hf, hf, hf, solid ? node.visiblefaces : 0xff, true);
    }
    const clipplaneset &set = getclipplanes(node, ivec3{x, y, z}, size);
    // Without planes the bounding box is the whole shape and its answer is final. With planes it
    // only rejects bodies outside and supplies the first candidate wall.
    if(boxcollide(body, dir, set.centre, set.halfextent.x, set.halfextent.y, set.halfextent.z, set.halfextent.z,
                  node.visiblefaces, set.count == 0))
        return true;
    if(set.count == 0) return false;

    float height = body.eyeheight + body.aboveeye;
    float hz = height / 2;
    vec3 c = {body.position.x, body.position.y, body.position.z - body.eyeheight + hz};
    float best = collisionresult.separation;
    vec3 normal = collisionresult.wall;
    bool still = viszero(dir);
    bool ordinary = body.kind < BODY_SIMPLE;
    for(int i = 0; i < set.count; i++)
    {
        const plane &p = set.planes[i];
        // Distance from the plane to the box corner deepest behind it. For an upward plane at
        // height 10, a body centre at 17 and hz 8, it is 17 - 10 - 8 = -1. One positive distance
        // proves the box and the shape apart.
        float dist = vdot(p.normal, c) + p.offset -
                     (std::fabs(p.normal.x) * body.radius + std::fabs(p.normal.y) * body.radius +
                      std::fabs(p.normal.z) * hz);
        if(dist > 0) return true;
        if(dist <= best) continue;
        // Planes the body does not move against by more than cutoff are no obstacle; the half and
        // quarter depth limits match those in boxcollide.
        if(!still && (vdot(p.normal, dir) >= -cutoff ||
                      (ordinary && ((dir.z < 0 && p.normal.z > 0 && dist < -0.5f * height) ||
                                    (dir.z > 0 && p.normal.z < 0 && dist < -0.25f * height)))))
            continue;
        best = dist;
        normal = p.normal;
    }
    collisionresult.wall = normal;
    // Neither a face nor a plane opposes the movement, so an embedded body may work its way out.
    if(viszero(normal))
    {
        collisionresult.inside = 1;
        return true;
    }
    return false;
}

bool octreecollide(physbody &body, const vec3 &dir, float cutoff, const ivec3 &boxorigin, const ivec3 &boxsize,
                   octnode *children, const ivec3 &corner, int size)
{
    int mask = childoverlapmask(corner, size, boxorigin, boxsize);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        octnode &child = children[i];
        // Models are tested before looking at the child's own content, since inner nodes can list
        // them too.
        if(child.entities && !mapmodelcollide(body, dir, child.entities->mapmodels)) return false;
        // Bits 1, 2 and 4 of the index step along x, y and z, so child 5 is shifted in x and z.
        ivec3 o = {corner.x + ((i & 1) ? size : 0), corner.y + ((i & 2) ? size : 0), corner.z + ((i & 4) ? size : 0)};
        if(child.children)
        {
            if(size > 1 && !octreecollide(body, dir, cutoff, boxorigin, boxsize, child.children, o, size / 2))
                return false;
            continue;
        }
        int m = child.material;
        // This material lets bodies through even where the leaf has solid geometry.
        if(m == MAT_NOCLIP) continue;
        if(isempty(child) && ((m != MAT_CLIP && m != MAT_GLASS) || (m == MAT_CLIP && body.kind > BODY_MONSTER))) continue;
        if(!nodecollide(body, dir, cutoff, child, o.x, o.y, o.z, size)) return false;
    }
    return true;
}

bool collidemove(physbody &body, const vec3 &dir, float cutoff)
{
    collisionresult.wall = vec3{0, 0, 0};
    collisionresult.hitbody = 0;
    collisionresult.inside = 0;
    if(!octreeroot || worldheader.worldextent <= 0) return true;
    // Fractions are cut and 2 is added as slack: x 10.6 with radius 4.1 really spans 6.5 to 14.7
    // and gives 6 to 16.
    ivec3 boxorigin = {truncint(body.position.x - body.radius), truncint(body.position.y - body.radius),
                       truncint(body.position.z - body.eyeheight)};
    long long width = 2LL * truncint(body.radius) + 2;
    long long sizes[3] = {width, width, static_cast<long long>(truncint(body.eyeheight + body.aboveeye)) + 2};
    // Sizes below 0 or with ends beyond the int range are cut: the tree
    // never reaches past them.
    ivec3 boxsize;
    for(int i = 0; i < 3; i++)
    {
        long long size = sizes[i];
        if(size < 0) size = 0;
        if(boxorigin[i] + size > 0x7FFFFFFFLL) size = 0x7FFFFFFFLL - boxorigin[i];
        boxsize[i] = static_cast<int>(size);
    }
    if(!octreecollide(body, dir, cutoff, boxorigin, boxsize, octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2))
        return false;
    return bodycollide(body, dir);
}
