#include <Engine/Utils/LuaStack.h>

#include <gtest/gtest.h>

#include <lua.hpp>

namespace {

struct LuaStackTest : ::testing::Test
{
    lua_State* L = luaL_newstate();
    ~LuaStackTest() override { lua_close(L); }
};

TEST_F(LuaStackTest, PopNumberTakesANumberOrNumericStringFromTheTop)
{
    lua_pushstring(L, "Walk");
    lua_pushnumber(L, 2.75);
    float value = 0;
    ASSERT_TRUE(LuaPopNumber(L, value));
    EXPECT_FLOAT_EQ(2.75f, value);
    EXPECT_EQ(1, lua_gettop(L));

    // A string that reads as a number is taken.
    lua_pushstring(L, "12.5");
    ASSERT_TRUE(LuaPopNumber(L, value));
    EXPECT_FLOAT_EQ(12.5f, value);
    EXPECT_EQ(1, lua_gettop(L));

    // Other strings, a boolean, nil and an empty stack are refused.
    lua_settop(L, 0);
    value = -1;
    EXPECT_FALSE(LuaPopNumber(L, value));
    lua_pushstring(L, "12 knots");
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

    // A string below the top is read up to its first zero and leaves the others in place.
    lua_pushboolean(L, 0);
    ASSERT_TRUE(LuaPopString(L, -2, value));
    EXPECT_EQ("Wa", value);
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

// Inside a function called from Lua, below the arguments lies the frame slot, which LuaJIT on
// x86 reads as a number: with no arguments both readers must refuse, not overwrite it.
int ReadWithoutArguments(lua_State* L)
{
    float number = -1;
    std::string text = "kept";
    const bool took = LuaPopNumber(L, number) || LuaPopString(L, -1, text) || LuaPopString(L, 1, text);
    lua_pushboolean(L, took);
    return 1;
}

TEST_F(LuaStackTest, ReadersRefuseAnEmptyFrame)
{
    lua_pushcfunction(L, ReadWithoutArguments);
    ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
    EXPECT_FALSE(lua_toboolean(L, -1));
    EXPECT_EQ(1, lua_gettop(L));
}

}  // namespace
