-- Units.lua: who lives in the harbour. People stroll over the walking surface, talk in the
-- talk zones and look at the well and the ships; walkers go up and down their streets;
-- standers keep their places; horses, donkeys and the donkey cart go along the quay lanes.
--
-- The program calls lua_Proxy:Init, UnitManager:Init (both once, neither may wait),
-- lua_Proxy:Render every frame, lua_Proxy:CameraChanged after each cut, and every unit's
-- behaviour function (endless, it never returns) once per frame.

-- The surface net: loaded from "UnitSurface.bin" when it matches the walking surface.
LoadSurface = true
SaveSurface = false
UnitSurface = "Unit_walk01"
WidthCells = 200
HeightCells = 300

PeopleOrigNames = {
	"Unit_arbalester01", "Unit_female01", "Unit_female02", "Unit_female03", "Unit_kid01", "Unit_kid02",
	"Unit_male01", "Unit_male02", "Unit_male03", "Unit_minstrel01", "Unit_minstrel02", "Unit_monk01",
	"Unit_monk02", "Unit_pikeman01", "Unit_soldier01",
}

-- Horses in the order they are added; the first four carry riders or lead drivers.
HorseInitInfo = {
	{name = "Unit_horse_donkey02", rider = true},
	{name = "Unit_horse_donkey01", rider = true},
	{name = "Unit_horse_heawy02", rider = true},
	{name = "Unit_horse_heawy01", rider = true},
	{name = "Unit_horse_arab01", rider = false},
	{name = "Unit_horse_knight01", rider = false},
}

-- The people's clips: {name, first frame, last frame}.
PeopleAnimations = {
	{"Walk", 0, 36}, {"Stand", 38, 80}, {"Look1", 151, 220}, {"Look2", 81, 151},
	{"Talk1", 221, 250}, {"Talk2", 251, 280}, {"Talk3", 281, 325},
}
Minstrel02Animations = {
	{"Walk", 0, 60}, {"Stand", 62, 104}, {"Look1", 105, 174}, {"Look2", 175, 244},
	{"Talk1", 245, 274}, {"Talk2", 275, 304}, {"Talk3", 305, 349},
}
HorseAnimations = {{"Walk", 0, 40}, {"Stand", 42, 80}}
RiderAnimations = {{"Walk", 0, 36}, {"Stand", 38, 80}}

-- Hats hidden on every figure from the second on, and further hat objects by name: the figures
-- of this harbour wear their hats in their body meshes, so the lists are empty.
FigureHats = {}
HiddenHatNames = {}
-- Capes and hats that follow their figure's skeleton through a one-frame animation.
SkeletonFollowers = {
	{object = "Unit_horse_knight01cape01", bone = "Unit_horse_knight01Pelvis"},
}

StandAnimations = {"Look1", "Look2", "Stand", "Talk1", "Talk2", "Talk3"}
TalkAnimations = {"Talk1", "Talk2", "Talk3"}
LookAnimations = {"Stand", "Look1", "Look2"}

BLENDING = 0.2
TALK_ZONE = 100
TALK_DISTANCE = 20
TALK_PAUSE = 30
TALK_TIME = 10
LOOK_START = 15
LOOK_PAUSE = 15
LOOK_PERCENT = 30
HORSE_GAP = 50

CanStartHorseFront = false
CanStartHorseBack = false

------------------------------------------------------------------------------------------------
-- The program's entry points.
------------------------------------------------------------------------------------------------

function lua_Proxy:Init()
	MainScene = self:GetScene()
	UnitScene = self:GetSceneByName("UnitScene")
end

function lua_Proxy:Render()
	Manager:UpdatePeopleSpeeds()
	CanStartHorseFront = false
	CanStartHorseBack = false
end

function lua_Proxy:CameraChanged()
	CanStartHorseFront = true
	CanStartHorseBack = true
end

function UnitManager:Init()
	People = {}
	PeopleByName = {}
	Horses = {}
	Riders = {}
	self:InitHorses()
	PeopleAIName = "TestAI"
	self:HideObjects()
	self:InitPeople()
	self:InitLookAtObjects()
	self:InitTalkDymmys()
	self:InitWalkUnits()
	self:InitStandingUnits()
	self:InitCustomSkeletalAnimatins()
	self:SetUpPeopleAnimation()
	self:UpdatePeopleSpeeds()
	self:SetUsageFrustumCulling(true)
	self:SetBoundingBoxScale(1.2)
end

function UnitManager:Destroy()
end

------------------------------------------------------------------------------------------------
-- Helpers.
------------------------------------------------------------------------------------------------

local function Whole(value)
	if value == nil or value < 0 then
		return 0
	end
	return math.floor(value)
end

local function Hide(scene, name)
	if scene:HasObject(name) then
		local object = scene:GetGeomObject(name)
		if object ~= nil then
			object:SetVisible(false)
		end
	end
end

local function ObjectPosition(scene, name)
	if not scene:HasObject(name) then
		return nil
	end
	local object = scene:GetObject(name)
	if object == nil then
		return nil
	end
	return new_vector(object:GetPosition())
end

local function AnimationsOf(base)
	if base == "Unit_minstrel02" then
		return Minstrel02Animations
	end
	return PeopleAnimations
end

-- The clips of a figure or of its copy (the copy's bones and mesh carry the postfix).
local function AddFigureAnimations(unit, base, postfix, withWalk)
	for _, entry in ipairs(AnimationsOf(base)) do
		if withWalk or entry[1] ~= "Walk" then
			unit:AddSkeletalAnimation(entry[1], base .. "Pelvis" .. postfix, base .. "mesh01" .. postfix, entry[2], entry[3])
		end
	end
end

local function Now()
	return Proxy:GetTime()
end

local function RandomBetween(low, high)
	return low + math.random() * (high - low)
end

------------------------------------------------------------------------------------------------
-- Set-up.
------------------------------------------------------------------------------------------------

function UnitManager:HideObjects()
	for _, base in ipairs(PeopleOrigNames) do
		if UnitScene:HasObject(base .. "mesh01_mat01") then
			Hide(UnitScene, base .. "mesh01_mat01")
			local hats = FigureHats[base] or {}
			for i = 2, #hats do
				Hide(UnitScene, hats[i])
			end
		end
	end
	for _, name in ipairs(HiddenHatNames) do
		Hide(UnitScene, name)
	end
end

function UnitManager:InitPeople()
	local count = Whole(Proxy:GetCtrlValue("Units.People.NumPeople"))
	AddedFigures = {}
	for i = 1, count do
		local base
		local unit
		local postfix = ""
		if i <= #PeopleOrigNames then
			base = PeopleOrigNames[i]
			unit = self:AddUnit(base .. "_Dummy01", base .. "mesh01", "_" .. base, PeopleAIName)
			if unit ~= nil then
				table.insert(AddedFigures, base)
			end
		else
			local k = math.fmod(i, #PeopleOrigNames)
			if k == 0 then
				k = #PeopleOrigNames
			end
			base = PeopleOrigNames[k]
			postfix = tostring(i)
			if self:Clone("_" .. base, postfix, PeopleAIName) then
				unit = self:GetUnit("_" .. base .. postfix)
				-- The copy wears the second cloth colour of its figure's skin object.
				if UnitScene:HasObject(base .. "mesh01_mat01") and UnitScene:HasObject(base .. "mesh01" .. postfix) then
					local skin = UnitScene:GetGeomObject(base .. "mesh01_mat01")
					local mesh = UnitScene:GetGeomObject(base .. "mesh01" .. postfix)
					mesh:SetMaterial(skin:GetMaterialName(0), 0)
				end
				local hats = FigureHats[base] or {}
				for _, hat in ipairs(hats) do
					Hide(UnitScene, hat .. postfix)
				end
			end
		end
		if unit ~= nil then
			-- Base names begin with "Unit_", so no one is ever a child here.
			if string.sub(base, 1, 9) == "_Unit_kid" then
				unit:SetVariable("Group", "kid")
			else
				unit:SetVariable("Group", "adult")
			end
			local person = {unit = unit, base = base, postfix = postfix, name = unit:GetName()}
			table.insert(People, person)
			PeopleByName[person.name] = person
		end
	end
	for i = count + 1, #PeopleOrigNames do
		Hide(UnitScene, PeopleOrigNames[i] .. "mesh01")
	end

	-- The line-up is only a staging place (figures wider than its spacing would count as in each
	-- other's way); from it everyone goes to a random free place on the surface.
	local start = ObjectPosition(MainScene, "Dummy_start_position01") or new_vector({0, 0, 0})
	for n, person in ipairs(People) do
		person.unit:ForceSetPosition(start[1], start[2] + 10 * (n - 1), start[3])
	end
	for _, person in ipairs(People) do
		for try = 1, 10 do
			local position = person.unit:GetRandomSurfacePosition()
			if position ~= nil and IsFreeForPerson(person, position) then
				person.unit:SetPosition(position[1], position[2], position[3])
				break
			end
		end
	end
end

-- No other person stands within both radii of the place.
function IsFreeForPerson(person, position)
	local place = new_vector({position[1], position[2], position[3]})
	for _, other in ipairs(People) do
		if other ~= person then
			local distance = (new_vector(other.unit:GetPosition()) - place):length()
			if distance <= person.unit:GetRadius() + other.unit:GetRadius() then
				return false
			end
		end
	end
	return true
end

-- The figure that the walker or stander of person number `person` copies: only a figure added
-- as a unit can be copied, so with fewer people than figures a person beyond them is played by
-- the added figures in turn. Nil for a number that names no figure, or when no one was added.
local function CloneFigure(person)
	local base = person and PeopleOrigNames[person]
	if base == nil or #AddedFigures == 0 then
		return nil
	end
	for _, added in ipairs(AddedFigures) do
		if added == base then
			return base
		end
	end
	return AddedFigures[math.fmod(person - 1, #AddedFigures) + 1]
end

function UnitManager:InitLookAtObjects()
	LookAtObjects = {}
	local objects = {{"LookAtDummy_01", 70}, {"LookAtDummy_02", 90}}
	for _, entry in ipairs(objects) do
		local position = ObjectPosition(MainScene, entry[1])
		if position ~= nil then
			table.insert(LookAtObjects, {object = MainScene:GetObject(entry[1]), position = position, distance = entry[2]})
		end
	end
end

function UnitManager:InitTalkDymmys()
	TalkDummies = {}
	for i = 1, 7 do
		local position = ObjectPosition(MainScene, "Unit_talk_Dummy0" .. i)
		if position ~= nil then
			table.insert(TalkDummies, position)
		end
	end
end

function UnitManager:InitWalkUnits()
	WalkGroups = {}
	for group = 1, 99 do
		local found = nil
		for person = 1, #PeopleOrigNames do
			local pattern = "Dummy_UnitWalk" .. CompleteWithLeft(group, 2, "0") .. "_" .. CompleteWithLeft(person, 2, "0") .. ".*"
			local names = {}
			local count = MainScene:FillTableWithObjectNames(names, pattern) or 0
			if count >= 2 then
				found = {pattern = pattern, person = person, names = names, count = count}
				break
			end
		end
		if found == nil then
			break
		end
		for pass = 1, 2 do
			for k = 1, found.count do
				local position = ObjectPosition(MainScene, found.names[k])
				if position ~= nil then
					self:AddCustomPathPoint(position[1], position[2], position[3])
				end
			end
			if pass == 1 then
				self:BuildCustomPath(found.pattern, "Polyline")
			else
				self:ReversePathPoints()
				self:BuildCustomPath(found.pattern .. "_rev", "Polyline")
			end
		end
		table.insert(WalkGroups, found)
	end

	-- One walker for each of the first "Units.People.NumWalking" groups; the postfix carries
	-- the group's index.
	Walkers = {}
	local count = math.min(Whole(Proxy:GetCtrlValue("Units.People.NumWalking")), #WalkGroups)
	for index = 1, count do
		local group = WalkGroups[index]
		local base = CloneFigure(group.person)
		local postfix = "_WalkingUnit_" .. index
		if base ~= nil and self:Clone("_" .. base, postfix, "WalkingUnitAI") then
			local unit = self:GetUnit("_" .. base .. postfix)
			local hats = FigureHats[base] or {}
			if hats[1] ~= nil then
				Hide(UnitScene, hats[1] .. postfix)
			end
			if math.random(0, 1) == 0 then
				unit:SetVariable("PathDir", "Front")
			else
				unit:SetVariable("PathDir", "Back")
			end
			for _, entry in ipairs(AnimationsOf(base)) do
				if entry[1] == "Walk" or entry[1] == "Stand" then
					unit:AddSkeletalAnimation(entry[1], base .. "Pelvis" .. postfix, base .. "mesh01" .. postfix, entry[2], entry[3])
				end
			end
			Walkers[unit:GetName()] = {
				base = base, front = group.pattern, back = group.pattern .. "_rev",
				length = self:GetCustomPathLength(group.pattern),
			}
		end
	end
end

function UnitManager:InitStandingUnits()
	Standers = {}
	local limit = Whole(Proxy:GetCtrlValue("Units.People.NumStanding"))
	local names = {}
	local count = MainScene:FillTableWithObjectNames(names, "Dummy_Stand_.*") or 0
	local used = 0
	for k = 1, count do
		if used >= limit then
			break
		end
		local name = names[k]
		local length = string.len(name)
		if length == string.len("Dummy_Stand_XX_YY") then
			used = used + 1
			local person = tonumber(string.sub(name, length - 4, length - 3))
			local base = CloneFigure(person)
			local postfix = "_StandingUnit_" .. k
			if base ~= nil and self:Clone("_" .. base, postfix, "StandUnitAI") then
				local unit = self:GetUnit("_" .. base .. postfix)
				AddFigureAnimations(unit, base, postfix, false)
				unit:SetGetPositionFromSurface(false)
				-- Their place is authored: whoever happens to pass it at set-up does not keep them off.
				local position = ObjectPosition(MainScene, name)
				if position ~= nil then
					unit:ForceSetPosition(position[1], position[2], position[3])
				end
				local look = ObjectPosition(MainScene, name .. "look")
				if look ~= nil then
					unit:TurnToPositionAtOnce(look[1], look[2], look[3])
				end
				Standers[unit:GetName()] = {base = base}
			end
		end
	end
end

function UnitManager:InitCustomSkeletalAnimatins()
	for _, entry in ipairs(SkeletonFollowers) do
		if UnitScene:HasObject(entry.object) then
			local object = UnitScene:GetGeomObject(entry.object)
			object:AddSkeletalAnimation("1", entry.bone, 0, 1)
		end
	end
end

function UnitManager:SetUpPeopleAnimation()
	for _, person in ipairs(People) do
		AddFigureAnimations(person.unit, person.base, person.postfix, true)
	end
end

function UnitManager:UpdatePeopleSpeeds()
	for _, person in ipairs(People) do
		local unit = person.unit
		if unit:GetVariable("Group") == "kid" then
			unit:SetVariable("SpeedWalk", tostring(Proxy:GetCtrlValue("Units.People.Speeds." .. person.base)))
			unit:SetVariable("SpeedRun", tostring(Proxy:GetCtrlValue("Units.People.Speeds." .. person.base .. "_Run")))
			unit:AddSpeedDependentAnimation("Run", Proxy:GetCtrlValue("Units.People.OrigSpeeds." .. person.base .. "_Run"))
		end
		unit:SetSpeed(Proxy:GetCtrlValue("Units.People.Speeds." .. person.base))
		unit:AddSpeedDependentAnimation("Walk", Proxy:GetCtrlValue("Units.People.OrigSpeeds." .. person.base))
		unit:SetVariable("MoveAnimation", "Walk")
	end
	local horseSpeed = Proxy:GetCtrlValue("Units.Horses.Speed")
	for _, horse in ipairs(Horses) do
		horse.unit:SetAnimationSpeed("Walk", Proxy:GetCtrlValue("Units.Horses.AnimSpeeds." .. horse.name))
		horse.unit:SetSpeed(horseSpeed)
		if horse.rider ~= nil then
			horse.rider:SetAnimationSpeed("Walk", Proxy:GetCtrlValue("Units.HorseMasters.AnimSpeeds." .. horse.name .. "master"))
		end
	end
end

function UnitManager:InitHorses()
	local count = Whole(Proxy:GetCtrlValue("Units.People.NumHorses"))
	if count > #HorseInitInfo then
		count = #HorseInitInfo
	end
	for i, info in ipairs(HorseInitInfo) do
		if i <= count then
			local horse = self:AddUnit(info.name .. "_Dummy01", info.name .. "mesh01", info.name, "HorseAI")
			if horse ~= nil then
				for _, entry in ipairs(HorseAnimations) do
					horse:AddSkeletalAnimation(entry[1], info.name .. "Pelvis", info.name .. "mesh01", entry[2], entry[3])
				end
				horse:SetRadius(-1000)
				local record = {unit = horse, name = info.name}
				if info.rider then
					local rider = self:AddUnit(info.name .. "master_Dummy01", info.name .. "master_mesh01",
						info.name .. "master", "DoNothing")
					if rider ~= nil then
						for _, entry in ipairs(RiderAnimations) do
							rider:AddSkeletalAnimation(entry[1], info.name .. "masterPelvis", info.name .. "master_mesh01",
								entry[2], entry[3])
						end
						record.rider = rider
					end
				end
				table.insert(Horses, record)
			end
		else
			local names = {}
			local found = UnitScene:FillTableWithGeomObjectNames(names, "^" .. info.name) or 0
			for k = 1, found do
				Hide(UnitScene, names[k])
			end
		end
	end

	-- The two lanes: "Front" out along the quay, "Back" home beside it.
	MainScene:GetObject("Horse_start_Dummy01")
	MainScene:GetObject("Horse_end_Dummy01")
	MainScene:GetObject("Horse_end_Dummy02")
	MainScene:GetObject("Horse_start_Dummy02")
	local lanes = {
		{"Front", Horse_start_Dummy01, Horse_end_Dummy01},
		{"Back", Horse_end_Dummy02, Horse_start_Dummy02},
	}
	for _, lane in ipairs(lanes) do
		if lane[2] ~= nil and lane[3] ~= nil then
			local from = lane[2]:GetPosition()
			local to = lane[3]:GetPosition()
			self:AddCustomPathPoint(from[1], from[2], from[3])
			self:AddCustomPathPoint(to[1], to[2], to[3])
			self:BuildCustomPath(lane[1], "Points")
		end
	end

	-- The second, fourth and sixth horse go out, the others home, spread along their lane.
	local onLane = {Front = {}, Back = {}}
	for n, horse in ipairs(Horses) do
		if math.fmod(n, 2) == 0 then
			horse.path = "Front"
		else
			horse.path = "Back"
		end
		table.insert(onLane[horse.path], horse)
	end
	HorsesByName = {}
	for path, list in pairs(onLane) do
		local length = self:GetCustomPathLength(path) or 0
		for k, horse in ipairs(list) do
			horse.start = length / (#list + 1) * k
			HorsesByName[horse.unit:GetName()] = horse
		end
	end
end

------------------------------------------------------------------------------------------------
-- People: stroll, talk, look.
------------------------------------------------------------------------------------------------

local function InTalkZone(unit)
	local position = new_vector(unit:GetPosition())
	for _, dummy in ipairs(TalkDummies or {}) do
		if (position - dummy):length() < TALK_ZONE then
			return true
		end
	end
	return false
end

-- The person record of a strolling adult, or nil.
local function TalkingPerson(unit)
	if unit == nil then
		return nil
	end
	local person = PeopleByName[unit:GetName()]
	if person == nil or person.unit:GetVariable("Group") == "kid" then
		return nil
	end
	return person
end

local function CanTalk(self)
	local me = TalkingPerson(self)
	if me == nil or me.busy then
		return false
	end
	if me.askedBy ~= nil then
		return InTalkZone(self)
	end
	local now = Now()
	if now < me.lastTalk + TALK_PAUSE or not InTalkZone(self) then
		return false
	end
	local other = TalkingPerson(self:GetNearestUnit())
	if other == nil or other == me or other.busy or other.askedBy ~= nil or other == me.lastPartner then
		return false
	end
	if now < other.lastTalk + TALK_PAUSE then
		return false
	end
	if self:GetDistanceToUnit(other.unit) > TALK_DISTANCE then
		return false
	end
	return self:IsInFOV(other.unit) and other.unit:IsInFOV(self)
end

local function Talk(self)
	local me = TalkingPerson(self)
	local partner = me.askedBy
	if partner == nil then
		partner = TalkingPerson(self:GetNearestUnit())
		if partner == nil then
			return
		end
		partner.askedBy = me
	end
	me.askedBy = nil
	me.busy = true
	self:StartUnblockedAnimationBlending("Stand", -1, BLENDING, false, false)
	self:TurnToUnit(partner.unit)
	local finish = Now() + TALK_TIME
	while Now() < finish do
		local draw = math.random(1, 6)
		local name = "Stand"
		if draw <= 3 then
			name = TalkAnimations[draw]
		end
		self:StartUnblockedAnimationBlending(name, -1, BLENDING, false, false)
		self:Wait(math.min(RandomBetween(2, 3), math.max(finish - Now(), 0.01)))
	end
	me.lastTalk = Now()
	me.lastPartner = partner
	if partner.askedBy == me then
		partner.askedBy = nil
	end
	me.busy = false
	if me.walking then
		self:StartUnblockedAnimationBlending("Walk", -1, BLENDING, false, false)
	end
end

local function NearestLookAt(unit)
	local position = new_vector(unit:GetPosition())
	local best = nil
	local bestDistance = math.huge
	for _, entry in ipairs(LookAtObjects or {}) do
		local distance = (position - entry.position):length()
		if distance < bestDistance then
			best = entry
			bestDistance = distance
		end
	end
	return best, bestDistance
end

local function CanLookAt(self)
	local me = PeopleByName[self:GetName()]
	if me == nil or me.busy then
		return false
	end
	local now = Now()
	if now < me.nextLook then
		return false
	end
	local target, distance = NearestLookAt(self)
	if target == nil or distance >= target.distance then
		return false
	end
	if math.random(0, 100) <= LOOK_PERCENT then
		me.lookTarget = target
		return true
	end
	me.nextLook = now + LOOK_PAUSE
	return false
end

local function LookAt(self)
	local me = PeopleByName[self:GetName()]
	me.busy = true
	self:StartUnblockedAnimationBlending(LookAnimations[math.random(1, 3)], -1, BLENDING, false, false)
	self:TurnTo(me.lookTarget.object)
	self:Wait(RandomBetween(5, 10))
	me.nextLook = Now() + LOOK_PAUSE
	me.busy = false
	if me.walking then
		self:StartUnblockedAnimationBlending("Walk", -1, BLENDING, false, false)
	end
end

function Unit:TestAI()
	local me = PeopleByName[self:GetName()]
	local started = Now()
	if me ~= nil then
		me.lastTalk = started
		me.nextLook = started + LOOK_START
	end
	self:SetRotationSpeed(180)
	self:SetRadius(3)
	self:SetZPosChangeSpeed(self:GetZPosChangeSpeed() * 2)
	AddEvent(self, CanTalk, Talk)
	AddEvent(self, CanLookAt, LookAt)
	self:SetCollisionExternalAnimation("Stand", -1, BLENDING, false, false)
	self:StartUnblockedAnimationBlending("Stand", -1, BLENDING, false, false)
	self:Wait(RandomBetween(0, 0.8))
	self:Continue()
	while true do
		local destination = self:GetRandomSurfacePosition()
		if destination ~= nil then
			if me ~= nil then
				me.walking = true
			end
			self:StartUnblockedAnimationBlending("Walk", -1, BLENDING, false, false)
			self:GoToPath(destination)
			if me ~= nil then
				me.walking = false
			end
		end
		self:StartUnblockedAnimationBlending("Stand", -1, BLENDING, false, false)
		self:Wait(RandomBetween(3, 5))
	end
end

------------------------------------------------------------------------------------------------
-- Walkers: up and down their street, with a rest now and then.
------------------------------------------------------------------------------------------------

function Unit:WalkingUnitAI()
	local walker = Walkers[self:GetName()]
	self:SetSpeed(10)
	self:SetRotationSpeed(180)
	self:SetRadius(-1000)
	self:SetGetPositionFromSurface(false)
	self:SetUsageFrustumCulling(false)
	self:AddSpeedDependentAnimation("Walk", Proxy:GetCtrlValue("Units.People.OrigSpeeds." .. walker.base))
	local forward = self:GetVariable("PathDir") == "Front"
	self:SetCustomPath(forward and walker.front or walker.back)
	self:SetPositionOnPath(math.random(0, math.floor(walker.length or 0)))
	self:StartUnblockedAnimationBlending("Walk", -1, 0.3, false, false)
	local restAt = Now() + RandomBetween(15, 20)
	while true do
		self:Move()
		if self:OnPosition() then
			self:StartUnblockedAnimationBlending("Stand", -1, 0.3, false, false)
			self:Wait(RandomBetween(3, 6))
			forward = not forward
			if forward then
				self:SetVariable("PathDir", "Front")
			else
				self:SetVariable("PathDir", "Back")
			end
			self:SetCustomPath(forward and walker.front or walker.back)
			self:SetPositionOnPath(0)
			self:StartUnblockedAnimationBlending("Walk", -1, 0.3, false, false)
			restAt = Now() + RandomBetween(15, 20)
		elseif Now() >= restAt then
			self:StartUnblockedAnimationBlending("Stand", -1, 0.3, false, false)
			self:Wait(RandomBetween(3, 6))
			self:StartUnblockedAnimationBlending("Walk", -1, 0.3, false, false)
			restAt = Now() + RandomBetween(15, 20)
		end
		self:Continue()
	end
end

------------------------------------------------------------------------------------------------
-- Standers: a few breaths standing, then one of their idle clips, for ever.
------------------------------------------------------------------------------------------------

function Unit:StandUnitAI()
	while true do
		self:StartAnimationBlending("Stand", math.random(4, 7), BLENDING, false, false)
		self:StartAnimationBlending(StandAnimations[math.random(1, #StandAnimations)], 1, BLENDING, false, false)
	end
end

------------------------------------------------------------------------------------------------
-- Horses: along the lane, keeping their distance; at its end they wait for a cut and turn.
------------------------------------------------------------------------------------------------

local function HorseAhead(horse)
	local position = horse.unit:GetPositionOnPath()
	local ahead = nil
	local aheadPosition = math.huge
	for _, other in ipairs(Horses) do
		if other ~= horse and other.path == horse.path then
			local otherPosition = other.unit:GetPositionOnPath()
			if otherPosition > position and otherPosition < aheadPosition then
				ahead = other
				aheadPosition = otherPosition
			end
		end
	end
	return ahead
end

local function TooClose(horse)
	local ahead = HorseAhead(horse)
	return ahead ~= nil and horse.unit:GetDistanceToUnit(ahead.unit) < HORSE_GAP
end

local function StopHorse(horse)
	horse.unit:StartUnblockedAnimationBlending("Stand", -1, 0.3, false, false)
	if horse.rider ~= nil then
		horse.rider:StartUnblockedAnimationBlending("Stand", -1, 0.3, false, false)
	end
	if horse.name == "Unit_horse_donkey02" then
		Proxy:SendMessage("StopDonekyWheel")
	end
end

local function StartHorse(horse)
	horse.unit:StartUnblockedAnimationBlending("Walk", -1, 0.3, false, false)
	if horse.rider ~= nil then
		horse.rider:StartUnblockedAnimationBlending("Walk", -1, 0.3, false, false)
	end
	if horse.name == "Unit_horse_donkey02" then
		Proxy:SendMessage("StartDonekyWheel")
	end
end

local function CanStartOn(path)
	if path == "Front" then
		return CanStartHorseFront
	end
	return CanStartHorseBack
end

function Unit:HorseAI()
	local horse = HorsesByName[self:GetName()]
	self:SetSpeed(10)
	self:SetRotationSpeed(10000)
	self:SetGetPositionFromSurface(false)
	self:SetCustomPath(horse.path)
	self:SetPositionOnPath(horse.start)
	-- The rider moves with the horse's hierarchy and keeps no position of its own: culling it
	-- by that stale position would hide it.
	if horse.rider ~= nil then
		horse.rider:SetUsageFrustumCulling(false)
	end
	StartHorse(horse)
	while true do
		if TooClose(horse) then
			StopHorse(horse)
			repeat
				self:Continue()
			until not TooClose(horse)
			StartHorse(horse)
		end
		self:Go()
		if self:OnPosition() then
			StopHorse(horse)
			repeat
				self:Continue()
			until CanStartOn(horse.path)
			if horse.path == "Front" then
				horse.path = "Back"
			else
				horse.path = "Front"
			end
			self:SetCustomPath(horse.path)
			self:SetPositionOnPath(0)
			StartHorse(horse)
		end
	end
end
