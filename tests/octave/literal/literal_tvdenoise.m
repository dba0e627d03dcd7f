function u = literal_tvdenoise(x, sigma, mu, tolerance)
% LITERAL_TVDENOISE  The TV recipe's handling of channels, noise levels and
% tiny images written plainly: per channel, TVCLEAN with MU when MU is given,
% else TVDENOISE of that grey channel with its noise level (the weight's
% choice in a channel is checked against a literal version in C++).
u = literal_channels(x, sigma, @(f, s) channel(f, s, mu, tolerance));
end

function u = channel(f, sigma, mu, tolerance)
if size(f, 1) < 2 || size(f, 2) < 2 || sigma == 0
  u = f;
elseif ~isempty(mu)
  u = tvclean(f, mu, tolerance);
else
  u = tvdenoise(f, 'Sigma', sigma, 'Tolerance', tolerance);
end
end
