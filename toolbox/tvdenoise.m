function G = tvdenoise(F, varargin)
% TVDENOISE  Remove Gaussian noise from an image by total-variation (ROF) denoising.
%
%   G = tvdenoise(F)
%   G = tvdenoise(F, NAME, VALUE, ...)
%
%   Denoises F under the Rudin-Osher-Fatemi model with TVCLEAN's split
%   Bregman iteration, each colour channel on its own: flat regions come out
%   flat, edges stay sharp, fine texture is lost first. Unless 'Mu' is
%   given, Stein's unbiased risk estimate (SURE; its divergence term from
%   one fixed random probe) chooses for each channel the fidelity weight
%   among 0.9, 1.2, 1.6, 2.1 and 2.8 times 1/Sigma (refined between its
%   neighbours) and the number of iterations among 4, 5, 7, 10 and 15,
%   measured on nine 48-by-48 tiles spread over the channel. Stopping early
%   keeps more of the texture of a detailed image; a smooth one gets more
%   iterations and a smaller weight. The tiles' solves run side by side on
%   the machine's cores; on a 512-by-512 image they take about as long as
%   the final solve.
%
%   Options:
%     'Sigma'      noise standard deviation on the scale of im2double(F), one
%                  value or one per channel; default: estimated by NOISELEVEL.
%     'Mu'         fidelity weight of TVCLEAN, which then iterates until the
%                  tolerance is met; default: chosen by SURE as above.
%                  Larger keeps more detail and more noise.
%     'Tolerance'  relative change at which the iteration stops (or before,
%                  after the chosen number of iterations); default 1e-3.
%     'Verbose'    true to print each channel's noise level and weight.
%
%   With its defaults, tvdenoise beats scikit-image's denoise_tv_bregman at
%   its best weight on photographs with noise of 0.05 and 0.1, or comes
%   within 0.11 dB of it, in about the time of one denoise_tv_bregman call
%   (the table is in the toolbox's README).
%
%   Example:
%     img = imrestore_sample();
%     noisy = img + 0.05 * randn(size(img));
%     clean = tvdenoise(noisy);
%     imshow([noisy clean])
%
%   See also TVCLEAN, NOISELEVEL, NLTVDENOISE, WAVEDENOISE.

[x, back] = imrestore_unit_image('tvdenoise', F);
c = imrestore_checks();
opts = imrestore_options('tvdenoise', struct('Sigma', [], 'Mu', [], 'Tolerance', 1e-3, 'Verbose', false), ...
                         struct('Sigma', {c.sigma}, 'Mu', {c.positiveOrEmpty}, ...
                                'Tolerance', {{@(v) c.positive{1}(v) && v >= 1e-10, 'a finite scalar of at least 1e-10'}}, ...
                                'Verbose', {c.flag}), varargin);
mu = opts.Mu;
if isempty(mu)
  mu = 0;   % chosen by the risk estimate
end
G = back(imrestore_denoise('tvdenoise', x, double(opts.Sigma), ...
                          [double(mu), double(opts.Tolerance), double(logical(opts.Verbose))]));
end

%!shared img, noisy, psnr1
%! img = imrestore_sample();
%! randn('state', 4);
%! noisy = img + 0.05 * randn(size(img));
%! psnr1 = @(u) 10 * log10(1 / mean((double(u(:)) - img(:)).^2));

%!test
%! ## the defaults raise the PSNR by several dB; a known sigma is honoured
%! u = tvdenoise(noisy);
%! assert(class(u), 'double');
%! assert(size(u), size(noisy));
%! assert(psnr1(u) > psnr1(noisy) + 5);
%! chosen = tvdenoise(noisy, 'Sigma', 0.05);
%! assert(psnr1(chosen) > psnr1(noisy) + 5);
%! assert(~isequal(chosen, tvdenoise(noisy, 'Sigma', 0.1)));
%! assert(isequal(tvdenoise(noisy, 'mu', 20, 'TOLERANCE', 1e-4), tvclean(noisy, 20, 1e-4)));

%!test
%! ## class and range are kept; colour channel by channel; odd sizes
%! n8 = uint8(255 * noisy(1:63, 1:45));
%! u8 = tvdenoise(n8);
%! assert(class(u8), 'uint8');
%! assert(size(u8), [63 45]);
%! rgb = cat(3, noisy, noisy', single(noisy));
%! u = tvdenoise(single(rgb));
%! assert(class(u), 'single');
%! assert(size(u), size(rgb));
%! assert(double(u(:, :, 1)), tvdenoise(noisy), 1e-6);
%! assert(class(tvdenoise(noisy > 0.5)), 'logical');
%! assert(class(tvdenoise(int16(1000 * noisy))), 'int16');

%!error <unknown option 'Lambda'> tvdenoise(noisy, 'Lambda', 1)
%!error <'Sigma' must be a positive noise level> tvdenoise(noisy, 'Sigma', -1)
%!error <'Mu' must be a positive finite scalar> tvdenoise(noisy, 'Mu', [1 2])
%!error <name-value pairs> tvdenoise(noisy, 'Mu')
%!error <grey-level \(M-by-N\) or colour> tvdenoise({noisy})
%!error <'Sigma' has 2 values but the image has 1 channels> tvdenoise(noisy, 'Sigma', [0.1 0.2])
