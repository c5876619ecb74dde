#include <Engine/Utils/LuaStack.h>

#include <gtest/gtest.h>

#include <lua.hpp>

namespace {

struct LuaStackTest : ::testing::Test
{
    lua_State* L = luaL_newstate();
    ~LuaStackTest() override { lua_close(L); }
};

TEST_F(LuaStackTest, PopNumberTakesOnlyANumberFromTheTop)
{
    lua_pushstring(L, "Walk");
    lua_pushnumber(L, 2.75);
    float value = 0;
    ASSERT_TRUE(LuaPopNumber(L, value));
    EXPECT_FLOAT_EQ(2.75f, value);
    EXPECT_EQ(1, lua_gettop(L));

    // A string, even one that reads as a number, a boolean, nil and an empty stack are refused.
    lua_settop(L, 0);
    value = -1;
    EXPECT_FALSE(LuaPopNumber(L, value));
    lua_pushstring(L, "12");
    EXPECT_FALSE(LuaPopNumber(L, value));
    lua_pushboolean(L, 1);
    EXPECT_FALSE(LuaPopNumber(L, value));
    lua_pushnil(L);
    EXPECT_FALSE(LuaPopNumber(L, value));
    EXPECT_EQ(3, lua_gettop(L));
    EXPECT_EQ(-1, value);
}

TEST_F(LuaStackTest, PopStringTakesAStringOrANumberAtTheIndex)
{
    lua_pushstring(L, "first");
    lua_pushlstring(L, "Wa\0lk", 5);
    lua_pushnumber(L, 3);
    std::string value;

    // A number on top reads as its text.
    ASSERT_TRUE(LuaPopString(L, -1, value));
    EXPECT_EQ("3", value);
    EXPECT_EQ(2, lua_gettop(L));

    // A string below the top keeps its embedded zero and leaves the others in place.
    lua_pushboolean(L, 0);
    ASSERT_TRUE(LuaPopString(L, -2, value));
    EXPECT_EQ(std::string("Wa\0lk", 5), value);
    ASSERT_EQ(2, lua_gettop(L));
    EXPECT_EQ(LUA_TBOOLEAN, lua_type(L, -1));
    EXPECT_STREQ("first", lua_tostring(L, 1));

    // Booleans, nil, tables and an index past the top are refused with the stack unchanged.
    lua_pushnil(L);
    lua_newtable(L);
    value = "kept";
    for (int index : {-1, -2, -3, 5})
        EXPECT_FALSE(LuaPopString(L, index, value)) << index;
    EXPECT_EQ(4, lua_gettop(L));
    EXPECT_EQ("kept", value);
}

}  // namespace
