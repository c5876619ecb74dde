/*
 * Checks that LuaSetGlobal pops the value it stores and LuaGetGlobal pushes one value, even for an
 * unknown name.
 */
#include <Engine/Utils/LuaGlobals.h>

#include <gtest/gtest.h>

#include <lua.hpp>

TEST(LuaGlobalsTest, SetsAndGetsGlobalsByName)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(nullptr, L);
    lua_pushinteger(L, 21);
    LuaSetGlobal(L, "Speed");
    EXPECT_EQ(0, lua_gettop(L));  // the value was popped

    ASSERT_EQ(0, luaL_dostring(L, "Doubled = Speed * 2"));
    LuaGetGlobal(L, "Doubled");
    EXPECT_EQ(1, lua_gettop(L));
    EXPECT_EQ(42, lua_tointeger(L, -1));

    // An unknown name pushes nil, so the stack still grows to two.
    LuaGetGlobal(L, "Missing");
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(2, lua_gettop(L));
    lua_close(L);
}
