// COLLISION user properties: each TYPE makes its shape from the object (an aggregate from
// its children, made first), SURFACE names are exact, MAX_TRIANGLE acts on the shape made,
// a second TYPE replaces the first, and bad sections give the designed messages and no
// geometry.
#include <string>
#include "object/tests/worldcoll_fixture.h"

namespace {

using namespace worldcolltest;

// Model hands the text to the scene's property reading, Build then runs the geometry step on the
// object. The two are apart so that a test can look at or change the object's flags in between.
class CollisionPropsTest : public WorldCollisionTest {
protected:
    t_object *Model(const char *name, const std::string &props, t_object *parent = nullptr)
    {
        t_object *object = BoxModel(name, {1, 2, 3}, parent);
        // The length travels with the text, so a case may end in the middle of a word or of the
        // section name and no newline is added for it.
        EXPECT_TRUE(SetObjectUserProps(scene, object, props.data(), uint32_t(props.size()))) << name;
        return object;
    }
    // The geometry built is the object's to free.
    std::unique_ptr<cGeom> Build(t_object *object)
    {
        // Reading the properties in Model may have logged too. Emptying the log here makes the
        // later line counts speak of this one build.
        exectest::gLog.clear();
        return std::unique_ptr<cGeom>(BuildCollisionGeometry(object));
    }
};

TEST_F(CollisionPropsTest, EachTypeMakesItsShapeFromTheObject)
{
    struct Case {
        const char *props;
        // Type 0 is GEOM_SPHERE, which is why the CYLINDER and CONE rows expect that value: those
        // shapes leave the word as it was.
        uint32_t type;
        // Without a SURFACE line a shape has 13, the number of Metal. A SURFACE line whose name is
        // not found sets 0 instead of keeping 13, as the "metal" and "Plastic" rows show.
        uint32_t surface;
        // 100 is the room a shape gets by default. MAX_TRIANGLE changes the shape that exists when
        // its line is read, so the same count of 500 gives 500 after TYPE and is lost before it.
        uint32_t capacity;
        const char *why;
    };
    const Case cases[] = {
        {"[COLLISION]\nTYPE=box\n", GEOM_OOBB, SURFACE_METAL, 100, "the text is upper-cased"},
        {"[COLLISION]\nTYPE=SPHERE\nSURFACE=Metal\n", GEOM_SPHERE, 13, 100, "a surface by its exact name"},
        {"[COLLISION]\nTYPE=SPHERE\nSURFACE=metal\n", GEOM_SPHERE, 0, 100, "names are compared byte for byte"},
        {"[COLLISION]\nTYPE=SPHERE\nSURFACE=Plastic\n", GEOM_SPHERE, 0, 100, "a name outside the table"},
        {"[COLLISION]\nTYPE=SPHERE\nMAX_TRIANGLE=500\n", GEOM_SPHERE, 13, 500, "room for 500 neighbours"},
        {"[COLLISION]\nMAX_TRIANGLE=500\nTYPE=SPHERE\n", GEOM_SPHERE, 13, 100, "before any TYPE it does nothing"},
        {"[COLLISION]\nTYPE=BOX\nTYPE=CYLINDER\n", GEOM_SPHERE, 13, 100, "the second replaces the first"},
        {"[COLLISION]\nTYPE=CONE\n", GEOM_SPHERE, 13, 100, "a cone made from an object keeps type 0"},
        {"[COLLISION]\nTYPE=MESH\n", GEOM_MESH, 13, 100, ""},
        {"[COLLISION]\nTYPE=HULL\n", GEOM_HULL, 13, 100, ""},
        {"[COLLISION]\nTYPE=GRID\n", GEOM_GRID, 13, 100, "a grid with a zero tile"},
    };
    for (const Case &c : cases) {
        t_object *object = Model("Part", c.props);
        std::unique_ptr<cGeom> g = Build(object);
        // A null geometry has to end the test here, as the checks below read through g.
        ASSERT_NE(g, nullptr) << c.why;
        EXPECT_EQ(object->userdata, g.get()) << "kept in the user data word";
        EXPECT_EQ(g->type, c.type) << c.why;
        EXPECT_EQ(g->surface, c.surface) << c.why;
        EXPECT_EQ(g->neighbourcapacity, c.capacity) << c.why;
        // The addresses are compared, not the contents: the geometry refers to the object's own
        // matrix and so sees later changes of it.
        EXPECT_EQ(g->matrix, &object->local) << "bound to the object's local matrix";
        EXPECT_EQ(g->radius, object->radius);
        // Taken back before g deletes the geometry at the end of the pass, so that the object does
        // not keep a pointer to freed memory.
        object->userdata = nullptr;
    }
    t_object *object = Model("Box", "[COLLISION]\nTYPE=BOX\n");
    std::unique_ptr<cGeom> g = Build(object);
    // The table compares words of the base class. The cast shows that TYPE=BOX makes a real
    // cGeomOOBB, whose half extents must be the {1, 2, 3} that Model gives its boxes.
    auto *box = dynamic_cast<cGeomOOBB *>(g.get());
    ASSERT_NE(box, nullptr);
    ExpectNear(box->half, {1, 2, 3}, "the object's half extents");
    object->userdata = nullptr;
}

TEST_F(CollisionPropsTest, AnAggregateTakesTheHullsOfItsChildren)
{
    t_object *parent = Model("Body", "[COLLISION]\nTYPE=AGGREGATE\n");
    Model("Front", "[COLLISION]\nTYPE=HULL\n", parent);
    Model("Rear", "[COLLISION]\nTYPE=HULL\n", parent);
    // Build is called for the parent alone. The hulls of Front and Rear must come out of this one
    // call, before the aggregate collects them into its children.
    std::unique_ptr<cGeom> g = Build(parent);
    auto *aggregate = dynamic_cast<cGeomAggregate *>(g.get());
    ASSERT_NE(aggregate, nullptr);
    ASSERT_EQ(aggregate->childcount, 2u);
    for (uint32_t i = 0; i < 2; i++) {
        ASSERT_NE(aggregate->children[i], nullptr);
        EXPECT_EQ(aggregate->children[i]->type, GEOM_HULL) << "the children were handled first";
        // The hull is taken from a box model: 6 faces of 2 triangles give 12.
        EXPECT_EQ(static_cast<cGeomHull *>(aggregate->children[i])->trianglecount, 12u);
    }
}

TEST_F(CollisionPropsTest, BadSectionsGiveTheDesignedMessagesAndNoGeometry)
{
    struct Case {
        const char *props;
        const char *message;   // null: none of the two
        const char *why;
    };
    // The messages quote the word in upper case, so "teapot" is reported as TEAPOT, and end with
    // the object's name. A row with a null message must fail silently: no shape and neither kind
    // of complaint.
    const Case cases[] = {
        {"[COLLISION]\nTYPE=PLANE\n", "Collision type PLANE not implemented yet ! Object Bad", "a kind without a shape"},
        {"[COLLISION]\nTYPE=teapot\n", "Collision type TEAPOT not implemented yet ! Object Bad", "not a kind"},
        {"[COLLISION]\nTYPE\n", "Syntax error in parameters for command TYPE ! Object Bad", "a missing shape"},
        {"[COLLISION]\nTYPE=\n", "Syntax error in parameters for command TYPE ! Object Bad", "an empty shape"},
        {"[COLLISION]\nTYPE=BOX,SPHERE\n", nullptr, "surplus parameters: the reader drops the line"},
        {"[COLLISION]\nTYPE=BO", "Collision type BO not implemented yet ! Object Bad", "a text cut in a word"},
        {"[COLLI", nullptr, "a text cut in the section name"},
        {"[COLLISION]\nMAX_TRIANGLE=\n", "Syntax error in parameters for command MAX_TRIANGLE ! Object Bad",
         "a missing count"},
        {"[COLLISION]\nSURFACE=\n", "Syntax error in parameters for command SURFACE ! Object Bad", "a missing name"},
    };
    for (const Case &c : cases) {
        t_object *object = Model("Bad", c.props);
        object->flags |= OBJF_COLLISION_TYPE;
        std::unique_ptr<cGeom> g = Build(object);
        EXPECT_EQ(g, nullptr) << c.why;
        if (c.message != nullptr) {
            // Exactly one line: a message given twice for one bad command fails as well.
            EXPECT_EQ(CountLogLines(c.message), 1u) << c.why;
        } else {
            // The counts are unsigned, so a sum of 0 means that both kinds of message are absent.
            EXPECT_EQ(CountLogLines("not implemented yet") + CountLogLines("Syntax error"), 0u) << c.why;
        }
    }
    t_object *plane = Model("Plane", "[COLLISION]\nTYPE=PLANE\n");
    // Here the flag comes from the property reading alone, unlike in the loop, which sets it by
    // hand. It has to be checked before Build, because Build clears it.
    EXPECT_TRUE(plane->flags & OBJF_COLLISION_TYPE) << "the scene's own reading marks the plane's kind";
    EXPECT_EQ(Build(plane), nullptr);
    EXPECT_FALSE(plane->flags & OBJF_COLLISION_TYPE) << "TYPE clears the flag even when it makes nothing";
    t_object *object = Model("Coded", "");
    T_SCRIPT_PARAM param = {};
    // The handler is called directly, without a text. It learns the object from this word, and the
    // name Coded in the message shows that it was read.
    param.user1 = reinterpret_cast<uintptr_t>(object);
    t_sList params;
    InitSList(&params);
    AddSTail(&params, &param.node);
    // This call goes round Build, so the log is emptied by hand.
    exectest::gLog.clear();
    // Code 7 belongs to no command, so there is no command name to print and the message shows
    // (null) in its place.
    CollisionPropHandler(7, &params);
    EXPECT_EQ(CountLogLines("Syntax error in parameters for command (null) ! Object Coded"), 1u)
        << "a code outside the table";
}

}  // namespace
