-- UnitUtil.lua: the library of the unit scripts (vectors, actions, events, walking, waiting,
-- turning, animations and choices), run before the behaviour script in the same state.
--
-- Everything that waits yields, one frame at a time, through Unit:Continue; every loop of a
-- waiting function yields at least once per turn, so that a failed bound call can never keep a
-- coroutine from giving the frame back. Time comes from Proxy:GetTime.

------------------------------------------------------------------------------------------------
-- Vectors: arrays of three numbers with the Vector metatable.
------------------------------------------------------------------------------------------------

Vector = {}
Vector.__index = Vector

function new_vector(t)
	return setmetatable(t, Vector)
end

Vector.__add = function(a, b)
	return new_vector({a[1] + b[1], a[2] + b[2], a[3] + b[3]})
end

Vector.__sub = function(a, b)
	return new_vector({a[1] - b[1], a[2] - b[2], a[3] - b[3]})
end

Vector.__mul = function(a, b)
	if type(a) == "number" then
		a, b = b, a
	end
	return new_vector({a[1] * b, a[2] * b, a[3] * b})
end

function Vector:ToLog()
	_ToLog("(" .. self[1] .. ", " .. self[2] .. ", " .. self[3] .. ")")
end

function Vector:length()
	return math.sqrt(self[1] * self[1] + self[2] * self[2] + self[3] * self[3])
end

function Vector:norm()
	local length = self:length()
	if length == 0 then
		return new_vector({0, 0, 0})
	end
	return new_vector({self[1] / length, self[2] / length, self[3] / length})
end

function Vector:negative()
	return new_vector({-self[1], -self[2], -self[3]})
end

function VectorDot(a, b)
	return a[1] * b[1] + a[2] * b[2] + a[3] * b[3]
end

function VectorCross(a, b)
	return new_vector({a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1]})
end

function AngleBetweenNormVectors(a, b)
	local cosine = VectorDot(a, b)
	if cosine > 1 then
		return 0
	end
	return math.acos(math.max(cosine, -1))
end

function AngleBetweenVectors(a, b)
	local lengths = new_vector({a[1], a[2], a[3]}):length() * new_vector({b[1], b[2], b[3]}):length()
	if lengths == 0 then
		return 0
	end
	local cosine = VectorDot(a, b) / lengths
	if cosine > 1 then
		return 0
	end
	return math.acos(math.max(cosine, -1))
end

------------------------------------------------------------------------------------------------
-- Actions: a function stored for a pair of unit and target.
------------------------------------------------------------------------------------------------

function UnitManager:InitActions()
	Actions = {}
end

function UnitManager:InitActionsFor(unit)
	if Actions == nil then
		Actions = {}
	end
	Actions[unit] = {}
end

function UnitManager:AddAction(unit, target, action)
	if Actions == nil then
		Actions = {}
	end
	if Actions[unit] == nil then
		Actions[unit] = {}
	end
	Actions[unit][target] = action
end

function UnitManager:CheckAction(unit, target)
	if Actions == nil or Actions[unit] == nil then
		return
	end
	local action = Actions[unit][target]
	if action ~= nil then
		action(unit, target)
	end
end

------------------------------------------------------------------------------------------------
-- Events: for a key object, actions stored under predicates; checked at every Unit:Continue.
------------------------------------------------------------------------------------------------

Events = {}

function AddEvent(object, predicate, action)
	if object == nil or predicate == nil or action == nil then
		_ToLog("Script error: In function AddEvent object, predicate and action must be given. ")
		return
	end
	if Events[object] == nil then
		Events[object] = {}
	end
	Events[object][predicate] = action
end

function CheckEvents(object)
	local events = Events[object]
	if events == nil then
		return
	end
	for predicate, action in pairs(events) do
		if predicate(object) then
			action(object)
		end
	end
end

------------------------------------------------------------------------------------------------
-- Texts.
------------------------------------------------------------------------------------------------

function CompleteWithLeft(text, size, character)
	text = tostring(text)
	while string.len(text) < size do
		text = character .. text
	end
	return text
end

function CompleteWithRight(text, size, character)
	text = tostring(text)
	while string.len(text) < size do
		text = text .. character
	end
	return text
end

------------------------------------------------------------------------------------------------
-- The frame: one yield, then the unit's events.
------------------------------------------------------------------------------------------------

function Unit:Continue()
	coroutine.yield()
	CheckEvents(self)
end

function Unit:DoNothing()
	while true do
		self:Continue()
	end
end

------------------------------------------------------------------------------------------------
-- Movement.
------------------------------------------------------------------------------------------------

function Unit:GoToPath(position)
	if position == nil then
		_ToLog("Script error: In function Unit:GoToPath position is not specified. ")
		return
	end
	while true do
		self:FollowPath(position[1], position[2], position[3])
		if self:OnPosition() then
			return
		end
		self:Continue()
	end
end

function Unit:GoToRoundPath(centre, destination)
	if centre == nil or destination == nil then
		_ToLog("Script error: In function Unit:GoToRoundPath centre or destination is not specified. ")
		return
	end
	while true do
		self:FollowRoundPath(centre, destination)
		if self:OnPosition() then
			return
		end
		self:Continue()
	end
end

function Unit:GoToRoundPathPos(centre, destination)
	if centre == nil or destination == nil then
		_ToLog("Script error: In function Unit:GoToRoundPathPos centre or destination is not specified. ")
		return
	end
	while true do
		self:FollowRoundPathPos(centre[1], centre[2], centre[3], destination[1], destination[2], destination[3])
		if self:OnPosition() then
			return
		end
		self:Continue()
	end
end

function Unit:GoTo(position)
	if position == nil then
		_ToLog("Script error: In function Unit:GoTo position is not specified. ")
		return
	end
	while true do
		self:MoveTo(position[1], position[2], position[3])
		if self:OnPosition() then
			return
		end
		self:Continue()
	end
end

function Unit:Go()
	self:Move()
	self:Continue()
end

function Unit:GoToUnit(unit)
	if unit == nil then
		_ToLog("Script error: In function Unit:GoToUnit unit is not specified. ")
		return
	end
	while self:GetDistanceToUnit(unit) > 1.2 * (self:GetRadius() + unit:GetRadius()) do
		local position = unit:GetPosition()
		self:MoveTo(position[1], position[2], position[3])
		self:Continue()
	end
end

-- The point `distance` away from the unit, straight away from the other one.
local function AwayPoint(self, unit, distance)
	local own = new_vector(self:GetPosition())
	local other = new_vector(unit:GetPosition())
	local direction = (own - other):norm()
	return own + direction * distance
end

function Unit:GoAwayFromUnit(unit, distance)
	if unit == nil or distance == nil then
		_ToLog("Script error: In function Unit:GoAwayFromUnit unit or distance is not specified. ")
		return
	end
	while self:GetDistanceToUnit(unit) < distance do
		local target = AwayPoint(self, unit, distance)
		self:MoveTo(target[1], target[2], target[3])
		self:Continue()
	end
end

function Unit:GoAwayFromUnitTime(unit, seconds)
	if unit == nil or seconds == nil then
		_ToLog("Script error: In function Unit:GoAwayFromUnitTime unit or time is not specified. ")
		return
	end
	local finish = os.clock() + seconds
	while os.clock() < finish do
		local target = AwayPoint(self, unit, self:GetRadius() * 4 + 1)
		self:MoveTo(target[1], target[2], target[3])
		self:Continue()
	end
end

------------------------------------------------------------------------------------------------
-- Waiting and turning.
------------------------------------------------------------------------------------------------

function Unit:Wait(seconds)
	if seconds == nil then
		_ToLog("Script error: In function Unit:Wait time to wait is not specified. ")
		return
	end
	local finish = Proxy:GetTime() + seconds
	while Proxy:GetTime() < finish do
		self:Continue()
	end
end

function Unit:TurnTo(object)
	if object == nil then
		_ToLog("Script error: In function Unit:TurnTo object is not specified. ")
		return
	end
	while not self:TurnToObject(object) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToUnit(unit)
	if unit == nil then
		_ToLog("Script error: In function Unit:TurnToUnit unit is not specified. ")
		return
	end
	while not self:c_TurnToUnit(unit) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToPos(position)
	if position == nil then
		_ToLog("Script error: In function Unit:TurnToPos position is not specified. ")
		return
	end
	while not self:TurnToPosition(position[1], position[2], position[3]) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToPathDir(destination)
	if destination == nil then
		_ToLog("Script error: In function Unit:TurnToPathDir destination is not specified. ")
		return
	end
	while not self:TurnToPathDirection(destination[1], destination[2], destination[3]) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToRandomAngle()
	local position = self:GetPosition()
	self:TurnToPos({position[1] + math.random(-100, 100), position[2] + math.random(-100, 100),
		position[3] + math.random(-100, 100)})
end

------------------------------------------------------------------------------------------------
-- Animations.
------------------------------------------------------------------------------------------------

-- Seconds that `cycles` plays of an animation last; endless for -1.
local function PlayingTime(self, name, cycles)
	if cycles == -1 then
		return 9999999999
	end
	return self:GetAnimationLength(name) * cycles
end

function Unit:StartAnimation(name, cycles, startChildren, resetOnEnd)
	self:StartUnblockedAnimation(name, cycles, startChildren, resetOnEnd)
	repeat
		self:Continue()
	until not self:IsAnimationStarted(name)
end

function Unit:StartAnimationBlending(name, cycles, blending, startChildren, resetOnEnd)
	self:StartUnblockedAnimationBlending(name, cycles, blending, startChildren, resetOnEnd)
	repeat
		self:Continue()
	until not self:IsAnimationStarted(name)
end

function Unit:StartAnimation2(name, cycles, startChildren, resetOnEnd)
	self:StartUnblockedAnimation(name, cycles, startChildren, resetOnEnd)
	self:Wait(PlayingTime(self, name, cycles))
end

function Unit:StartAnimationWait(name, cycles, startChildren, resetOnEnd)
	self:StartUnblockedAnimation(name, cycles, startChildren, resetOnEnd)
	self:Wait(PlayingTime(self, name, cycles))
end

function Unit:StartAnimationBlendingWait(name, cycles, blending, startChildren, resetOnEnd)
	self:StartUnblockedAnimationBlending(name, cycles, blending, startChildren, resetOnEnd)
	self:Wait(PlayingTime(self, name, cycles) + blending)
end

-- Entries {object, name, cycles, start children, reset on end}; returns when none plays.
function StartAnimationsParallel(list)
	if list == nil or #list == 0 then
		_ToLog("Script error: In function StartAnimationsParallel the list is empty. ")
		return
	end
	for _, entry in ipairs(list) do
		entry[1]:StartUnblockedAnimation(entry[2], entry[3], entry[4], entry[5])
	end
	local playing = true
	while playing do
		coroutine.yield()
		playing = false
		for _, entry in ipairs(list) do
			if entry[1]:IsAnimationStarted(entry[2]) then
				playing = true
			end
		end
	end
end

------------------------------------------------------------------------------------------------
-- Choices.
------------------------------------------------------------------------------------------------

function SelectRandomAction(actions, parameters)
	if actions == nil or #actions == 0 then
		_ToLog("Script error: In function SelectRandomAction there are no actions. ")
		return
	end
	local action = actions[math.random(1, #actions)]
	if parameters ~= nil then
		return action(unpack(parameters))
	end
	return action()
end

function SelectActionWithProbability(actions, weights, parameters)
	if actions == nil or weights == nil then
		_ToLog("Script error: In function SelectActionWithProbability actions or probabilities are nil. ")
		return
	end
	if #actions == 0 or #weights == 0 then
		_ToLog("Script error: In function SelectActionWithProbability actions or probabilities are empty. ")
		return
	end
	if #actions ~= #weights then
		_ToLog("Script error: In function SelectActionWithProbability actions and probabilities differ in size. ")
		_ToLog("Actions: " .. #actions .. ", probabilities: " .. #weights)
		return
	end
	local sum = 0
	for _, weight in ipairs(weights) do
		sum = sum + weight
	end
	if sum <= 0 then
		_ToLog("Script error: In function SelectActionWithProbability the sum of probabilities is not above 0. ")
		return
	end
	local draw = math.random(1, sum)
	local top = 0
	for i, weight in ipairs(weights) do
		top = top + weight
		if draw <= top then
			if parameters ~= nil then
				return actions[i](unpack(parameters))
			end
			return actions[i]()
		end
	end
end

function Probability(percent)
	return math.random(1, 100) <= percent
end

------------------------------------------------------------------------------------------------
-- Animations in bulk: entries {name, first frame, last frame}.
------------------------------------------------------------------------------------------------

function AddSkeletalAnimationsForUnit(unit, mainBone, mesh, list)
	if unit == nil or mainBone == nil or mesh == nil or list == nil or #list == 0 then
		_ToLog("Script error: usage AddSkeletalAnimationsForUnit(unit, mainBone, mesh, {{name, first, last}, ...}) ")
		return
	end
	for _, entry in ipairs(list) do
		unit:AddSkeletalAnimation(entry[1], mainBone, mesh, entry[2], entry[3])
	end
end

function AddAnimationsForObject(object, list)
	if object == nil or list == nil or #list == 0 then
		_ToLog("Script error: usage AddAnimationsForObject(object, {{name, first, last}, ...}) ")
		return
	end
	for _, entry in ipairs(list) do
		object:AddAnimation(entry[1], entry[2], entry[3])
	end
end
